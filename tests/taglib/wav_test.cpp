/*
 * Checks that TWAVfile reads stream facts from generated WAV images and rejects broken ones. Each
 * case builds bytes with wavFile from a WavSpec, writes them into a TempDir and reads them back
 * with ReadFromFile. It then compares Duration, BitRate, ChannelMode, SampleRate and FileSize
 * against values worked out by hand. Seconds are data bytes divided by the byte rate, and kbps is
 * the byte rate times 8 over 1000.
 */
#include "fixtures_streams.h"
#include "taglib/riff/wav_file.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora;
using namespace velmora::test;

TEST(WAVFile, StreamFacts) {
    WavSpec canonical;
    // 44100 Hz, two channels, 16 bits gives 176400 bytes/s, so 1764000 bytes make the 10 s and
    // 1411.2 kbps expected below.
    canonical.dataBytes = 1764000;
    WavSpec listFirst = canonical;
    listFirst.before = {{"LIST", std::string(71, 'i')}, {"fact", "\x10\x00\x00\x00"}};
    WavSpec junkFirst = canonical;
    junkFirst.beforeFormat = {{"JUNK", std::string(27, '\0')}};
    WavSpec noAlign = canonical;
    // A zero block align must not change the 10 s result when the byte rate field is present.
    noAlign.blockAlign = 0;
    noAlign.bytesPerSecond = 176400;
    WavSpec truncated = canonical;
    truncated.dataSizeField = 0xFFFFFFFF; // streaming writers leave the size open
    // Only the 88200 bytes actually present count, giving 0.5 s at 176400 bytes/s.
    truncated.dataBytes = 88200;
    WavSpec noData;
    noData.channels = 1;
    noData.withData = false;
    // With no data chunk the length comes from the RIFF size: mono 16-bit at 44100 Hz is 88200
    // bytes/s, so 1.0 s and 705.6 kbps.
    noData.riffSizeField = 36 + 88200; // says the file holds one second at 88200 bytes/s
    WavSpec mono8;
    mono8.channels = 1;
    mono8.bitsPerSample = 8;
    mono8.sampleRate = 8000;
    // 8000 Hz, one byte per sample, one channel is 8000 bytes/s: 4000 bytes are 0.5 s and 64 kbps.
    mono8.dataBytes = 4000;
    WavSpec six = canonical;
    six.channels = 6;
    // Six 16-bit channels at 44100 Hz are 529200 bytes/s; two seconds of data give 2.0 s and
    // 4233.6 kbps.
    six.dataBytes = 6 * 2 * 44100 * 2;

    struct Case {
        const char* name;
        WavSpec spec;
        double seconds;
        double kbps;
        const char* mode;
    };
    const Case cases[] = {
        {"canonical CD audio", canonical, 10.0, 1411.2, "Stereo"},
        {"LIST and fact before data", listFirst, 10.0, 1411.2, "Stereo"},
        {"JUNK before the format chunk", junkFirst, 10.0, 1411.2, "Stereo"},
        {"block align 0", noAlign, 10.0, 1411.2, "Stereo"},
        {"data size past the end", truncated, 0.5, 1411.2, "Stereo"},
        {"no data chunk", noData, 1.0, 705.6, "Mono"},
        {"8-bit mono", mono8, 0.5, 64.0, "Mono"},
        {"six channels", six, 2.0, 4233.6, "Multichannel"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = wavFile(c.spec);
        TWAVfile wav;
        ASSERT_TRUE(wav.ReadFromFile(dir.write("a.wav", bytes)));
        EXPECT_TRUE(wav.Valid());
        EXPECT_DOUBLE_EQ(wav.Duration(), c.seconds);
        EXPECT_DOUBLE_EQ(wav.BitRate(), c.kbps);
        EXPECT_EQ(wav.ChannelMode(), c.mode);
        EXPECT_EQ(wav.SampleRate(), c.spec.sampleRate);
        // A RIFF size past the end of the file gives way to the file's own size.
        EXPECT_EQ(wav.FileSize(),
                  c.spec.riffSizeField
                      ? std::min<std::uint64_t>(*c.spec.riffSizeField + 8u, bytes.size())
                      : bytes.size());
    }
    TWAVfile wav;
    ASSERT_TRUE(wav.ReadFromFile(dir.write("c.wav", wavFile(canonical))));
    // The 44 bytes of header sit on top of the 1764000 data bytes.
    EXPECT_EQ(wav.FileSize(), 1764044u);
    EXPECT_EQ(wav.DataSize(), 1764000u);
}

TEST(WAVFile, InvalidAndHostileFiles) {
    WavSpec silent;
    silent.channels = 0;
    std::string loop = wavFile(WavSpec{});
    // Offset 16 of wavFile's output holds the format chunk's size field.
    loop.replace(16, 4, "\xFF\xFF\xFF\xFF"); // format chunk size of 4 G
    std::string tiny = "RIFF\0\0\0\0WAVE";
    // Each chunk is 8 bytes of header with a zero size, so the reader must walk 100000 of them and
    // still finish.
    for (int i = 0; i < 100000; ++i)
        tiny += std::string("JUNK\0\0\0\0", 8);

    struct Case {
        const char* name;
        std::string bytes;
        bool read;
    };
    // read is the ReadFromFile result: input too short for the RIFF header fails, while input that
    // opens but is not usable WAV returns true and stays invalid.
    const Case cases[] = {
        {"zero bytes", "", false},
        {"shorter than the RIFF header", "RIFF\x04\0\0\0WAV", false},
        {"not RIFF", std::string(100, 'x'), true},
        {"RIFF but not WAVE", std::string("RIFF\x0c\0\0\0AVI LIST\0\0\0\0", 20), true},
        {"no format chunk", std::string("RIFF\x0c\0\0\0WAVEdata\0\0\0\0", 20), true},
        {"no channels", wavFile(silent), true},
        {"chunk size of 4 G", loop, true},
        {"format chunk cut short", wavFile(WavSpec{}).substr(0, 26), true},
        {"100000 empty chunks", tiny, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWAVfile wav;
        EXPECT_EQ(wav.ReadFromFile(dir.write("x.wav", c.bytes)), c.read);
        if (std::string(c.name) == "chunk size of 4 G") {
            // The format chunk is still read; its size only hides the data chunk.
            EXPECT_TRUE(wav.Valid());
            continue;
        }
        EXPECT_FALSE(wav.Valid());
        EXPECT_EQ(wav.Duration(), 0.0);
    }
    TWAVfile wav;
    // Both a missing file and a folder path must fail to read.
    EXPECT_FALSE(wav.ReadFromFile(dir.file("missing.wav")));
    EXPECT_FALSE(wav.ReadFromFile(dir.path().string()));
}
