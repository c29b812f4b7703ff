/*
 * Tests TMonkey::ReadFromFile on Monkey's Audio streams built by monkeyStream, wrapped in tags as
 * a real file would be. The first test reads headers of several versions, bit depths, channel
 * counts and compression levels and checks sample totals, duration, texts and bit rate. The second
 * feeds truncated, empty, zero-valued or oversized headers and expects both ReadFromFile and Valid
 * to be false. In the passing case the second argument is where the stream starts and the third
 * the total size of the tags around it.
 */
#include "fixtures_ape.h"
#include "fixtures_streams.h"
#include "taglib/monkey/monkey_file.h"
#include "test_files.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {
// 10,584,000 samples (240 s at 44100 Hz) in frames of `blocks`.
MonkeySpec fourMinutes(std::uint16_t version, std::uint32_t blocks) {
    MonkeySpec s;
    s.version = version;
    s.blocksPerFrame = blocks;
    // Ceiling division gives the frame count: for 294912 blocks that is 36 frames, the last
    // holding 10584000 - 35 * 294912 = 262080 samples; for 73728 it is 144 frames with 40896 in
    // the last, so every spec totals exactly 10,584,000 samples.
    s.totalFrames = (10584000 + blocks - 1) / blocks;
    s.finalFrameBlocks = 10584000 - (s.totalFrames - 1) * blocks;
    s.audioBytes = 3000;
    return s;
}
} // namespace

TEST(Monkey, HeadersOfOldAndNewVersions) {
    // Each variant changes a few fields of a fourMinutes spec; the table below expects version
    // 3990 as "3.99", compression 1000, 3000, 4000 and 5000 as Fast, High, Extra High and Insane,
    // 2500 as its number and 0 as Unknown.
    MonkeySpec mono = fourMinutes(3990, 294912);
    mono.channels = 1;
    mono.compression = 2500;
    MonkeySpec longDescriptor = fourMinutes(3990, 294912);
    // A 60-byte descriptor must still lead the reader to the header that follows it.
    longDescriptor.descriptorBytes = 60;
    longDescriptor.compression = 5000;
    MonkeySpec old8 = fourMinutes(3970, 294912);
    // formatFlags 0x01 here and 0x08 below make the old headers report 8 and 24 bits per sample.
    old8.formatFlags = 0x01;
    old8.compression = 1000;
    MonkeySpec old24 = fourMinutes(3920, 73728);
    old24.formatFlags = 0x08;
    old24.compression = 3000;
    MonkeySpec extraHigh = fourMinutes(3810, 73728);
    extraHigh.compression = 4000;
    MonkeySpec oldest = fourMinutes(3810, 9216);
    oldest.compression = 0;

    struct Case {
        const char* name;
        MonkeySpec spec;
        std::uint16_t bits;
        const char* version;
        const char* compression;
        const char* mode;
    };
    const Case cases[] = {
        {"3.99 normal", fourMinutes(3990, 294912), 16, "3.99", "Normal", "Stereo"},
        {"other level, mono", mono, 16, "3.99", "2500", "Mono"},
        {"longer descriptor", longDescriptor, 16, "3.99", "Insane", "Stereo"},
        {"3.97, 8-bit", old8, 8, "3.97", "Fast", "Stereo"},
        {"3.92, 24-bit", old24, 24, "3.92", "High", "Stereo"},
        {"3.81 extra high", extraHigh, 16, "3.81", "Extra High", "Stereo"},
        {"3.81 level 0", oldest, 16, "3.81", "Unknown", "Stereo"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An ID3v2 tag before the stream and an APE tag plus ID3v1 after it.
        const std::string id3v2 = id3v2Tag(990);
        const std::string tail = apeTag({{"Title", "t"}}) + id3v1Tag("t");
        const std::string bytes = id3v2 + monkeyStream(c.spec) + tail;
        TMonkey mac;
        ASSERT_TRUE(
            mac.ReadFromFile(dir.write("a.ape", bytes), id3v2.size(), id3v2.size() + tail.size()));
        EXPECT_TRUE(mac.Valid());
        EXPECT_EQ(mac.TotalSamples(), 10584000u);
        EXPECT_DOUBLE_EQ(mac.Duration(), 240.0);
        EXPECT_EQ(mac.BitsPerSample(), c.bits);
        EXPECT_EQ(mac.VersionText(), c.version);
        EXPECT_EQ(mac.CompressionText(), c.compression);
        EXPECT_EQ(mac.ChannelMode(), c.mode);
        EXPECT_EQ(mac.SampleRate(), 44100u);
        // The expected bit rate counts only the stream bytes, file size minus both tags, in
        // kilobits per second over 240 s.
        const double audio = static_cast<double>(bytes.size() - id3v2.size() - tail.size());
        EXPECT_DOUBLE_EQ(mac.BitRate(), audio * 8 / 240 / 1000);
    }
}

TEST(Monkey, MissingShortAndImplausibleHeadersFail) {
    MonkeySpec noChannels = fourMinutes(3990, 294912);
    noChannels.channels = 0;
    MonkeySpec noFrames = fourMinutes(3990, 294912);
    noFrames.totalFrames = 0;
    MonkeySpec noRate = fourMinutes(3950, 294912);
    noRate.sampleRate = 0;
    MonkeySpec shortDescriptor = fourMinutes(3990, 294912);
    shortDescriptor.descriptorBytes = 20;
    MonkeySpec shortHeader = fourMinutes(3990, 294912);
    shortHeader.headerBytes = 16; // no room for bits, channels and rate
    MonkeySpec hugeDescriptor = fourMinutes(3990, 294912);
    // A descriptor length near 2^32 points far past the end of the file.
    hugeDescriptor.descriptorBytes = 0xFFFFFFF0;

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"an MP3 named .ape", "\xFF\xFB\x90\x00" + std::string(2000, '\x11')},
        {"zero bytes", ""},
        {"cut in the descriptor", monkeyStream(fourMinutes(3990, 294912)).substr(0, 30)},
        {"cut in an old header", monkeyStream(fourMinutes(3970, 294912)).substr(0, 20)},
        {"no channels", monkeyStream(noChannels)},
        {"no frames", monkeyStream(noFrames)},
        {"no sampling rate", monkeyStream(noRate)},
        {"descriptor shorter than itself", monkeyStream(shortDescriptor)},
        {"header without format fields", monkeyStream(shortHeader)},
        {"descriptor past the end", monkeyStream(hugeDescriptor)},
        {"tag size past the header", id3v2Tag(10) + monkeyStream(fourMinutes(3990, 294912))},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMonkey mac;
        // Every case is read with 40 as the stream start, including the last, where that offset
        // lies past the start of the header that follows the prepended tag.
        EXPECT_FALSE(mac.ReadFromFile(dir.write("x.ape", c.bytes), 40));
        EXPECT_FALSE(mac.Valid());
    }
    TMonkey mac;
    // A file that does not exist also makes ReadFromFile return false.
    EXPECT_FALSE(mac.ReadFromFile(dir.file("missing.ape")));
    // The tags may claim more than the file holds: no bit rate, no failure.
    ASSERT_TRUE(
        mac.ReadFromFile(dir.write("t.ape", monkeyStream(fourMinutes(3990, 294912))), 0, 1u << 30));
    EXPECT_EQ(mac.BitRate(), 0.0);
}
