/*
 * Tests the MPEG audio reader against frames and files built in memory by the fixture helpers,
 * checking frame lengths, bit rate tables, header fields, durations and validity. Each test writes
 * bytes to a scratch file through readBytes, runs ReadFromFile with optional sizes for a leading
 * ID3v2 tag and a trailing tag, and then queries the parsed first frame, the VBR header and the
 * derived stream facts. The cases check the frame search after tags and junk, frame counts and
 * durations from Xing and VBRI headers, rounding of averaged bit rates, and that every fact is
 * reset when no frame is found. Hostile tag sizes, unreadable paths and random bytes check that
 * the reader fails without bogus values.
 */
#include "fixtures_mpeg.h"
#include "taglib/mpeg/mpeg_audio.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include <unistd.h>

using namespace velmora;
using test::MpegFileSpec;
using test::MpegFrameSpec;
using test::MpegMode;
using test::VbrKind;

namespace {

// id3v2Size and tailSize are handed straight to ReadFromFile, letting cases mark bytes at the
// start and end as tags rather than audio.
TMPEGaudio readBytes(const std::string& bytes, std::uint64_t id3v2Size = 0,
                     std::uint64_t tailSize = 0) {
    // A function-local static is created once and shared by all calls, and each call overwrites
    // the same a.mp3 inside it.
    static const test::TempDir dir; // one scratch folder for the many small reads
    const auto file = InputFile::open(dir.write("a.mp3", bytes));
    EXPECT_TRUE(file.has_value());
    TMPEGaudio mpeg;
    // A failed open or read is reported through EXPECT, not ASSERT, so the object is still
    // returned and the test's own checks run.
    EXPECT_TRUE(mpeg.ReadFromFile(*file, id3v2Size, tailSize));
    return mpeg;
}

// length is the expected frame size in bytes; versionText and layerText are the exact strings
// Version() and Layer() must return.
struct FrameCase {
    int version, layer, bitRate, sampleRate;
    bool padding;
    std::uint16_t length;
    const char* versionText;
    const char* layerText;
};

} // namespace

TEST(MpegAudio, FrameLengthsAndStreamFacts) {
    // Sizes follow the standard formulas with integer truncation: Layer III MPEG 1 is 144 * 128000
    // / 44100 = 417.96 -> 417, plus one byte with padding; MPEG 2 and 2.5 Layer III use 72, so 72
    // * 64000 / 22050 = 208.9 -> 208.
    const FrameCase cases[] = {
        {1, 3, 128, 44100, false, 417, "MPEG 1", "Layer III"},
        {1, 3, 128, 44100, true, 418, "MPEG 1", "Layer III"},
        {1, 3, 320, 48000, false, 960, "MPEG 1", "Layer III"},
        {1, 3, 32, 32000, false, 144, "MPEG 1", "Layer III"},
        {1, 2, 384, 48000, false, 1152, "MPEG 1", "Layer II"},
        {1, 2, 56, 44100, true, 183, "MPEG 1", "Layer II"},
        {1, 1, 448, 48000, false, 448, "MPEG 1", "Layer I"},
        {1, 1, 448, 48000, true, 452, "MPEG 1", "Layer I"},
        // Layer I counts whole 4-byte slots: 12 * 32000 / 44100 = 8 slots.
        {1, 1, 32, 44100, false, 32, "MPEG 1", "Layer I"},
        {2, 1, 256, 22050, false, 556, "MPEG 2", "Layer I"},
        {2, 2, 160, 16000, false, 1440, "MPEG 2", "Layer II"},
        {2, 3, 64, 22050, false, 208, "MPEG 2", "Layer III"},
        {2, 3, 8, 24000, true, 25, "MPEG 2", "Layer III"},
        {25, 3, 8, 8000, false, 72, "MPEG 2.5", "Layer III"},
        {25, 3, 160, 8000, false, 1440, "MPEG 2.5", "Layer III"},
        {25, 2, 32, 11025, false, 417, "MPEG 2.5", "Layer II"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.layer) + "/" +
                     std::to_string(c.bitRate) + "/" + std::to_string(c.sampleRate) +
                     (c.padding ? "/pad" : ""));
        MpegFrameSpec f{c.version,        c.layer,   c.bitRate, c.sampleRate,
                        MpegMode::Stereo, c.padding, 0};
        // The fixture's size formula is checked first, so a later mismatch points at the reader
        // rather than at the test data.
        ASSERT_EQ(test::mpegFrameSize(f), c.length);
        const auto mpeg = readBytes(test::mpegFrames(f, 12));
        ASSERT_TRUE(mpeg.Frame().found);
        EXPECT_EQ(mpeg.Frame().position, 0u);
        EXPECT_EQ(mpeg.Frame().length, c.length);
        EXPECT_EQ(mpeg.Version(), c.versionText);
        EXPECT_EQ(mpeg.Layer(), c.layerText);
        EXPECT_EQ(mpeg.SampleRate(), c.sampleRate);
        EXPECT_EQ(mpeg.BitRate(), c.bitRate);
        EXPECT_EQ(mpeg.FrameCount(), 12u);
        // With constant frames, duration is total bits over bit rate: for the first case 12 * 417
        // * 8 / 128000 = 0.31275 s.
        EXPECT_DOUBLE_EQ(mpeg.Duration(), 12.0 * c.length * 8 / (c.bitRate * 1000.0));
    }
}

TEST(MpegAudio, BitRateTablesOfEveryVersionAndLayer) {
    struct Row {
        int version, layer, sampleRate;
        int rates[14];
    };
    // Each row lists the bit rates for indices 1 to 14; MPEG 2 and 2.5 share the Layer II and
    // Layer III tables.
    const Row rows[] = {
        {1, 1, 48000, {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}},
        {1, 2, 48000, {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}},
        {1, 3, 48000, {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {2, 1, 24000, {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}},
        {2, 2, 24000, {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
        {2, 3, 24000, {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
        {25, 3, 12000, {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
    };
    for (const auto& row : rows) {
        for (int index = 1; index <= 14; ++index) {
            const int kbps = row.rates[index - 1];
            SCOPED_TRACE(std::to_string(row.version) + "/" + std::to_string(row.layer) + " index " +
                         std::to_string(index));
            MpegFrameSpec f{row.version,           row.layer, kbps, row.sampleRate,
                            MpegMode::JointStereo, false,     0};
            const std::string header = test::mpegHeader(f);
            // The bit rate index is the high nibble of the third header byte, so this proves the
            // fixture encoded the intended index before the reader decodes it.
            ASSERT_EQ(static_cast<unsigned char>(header[2]) >> 4, index);
            const auto mpeg = readBytes(test::mpegFrames(f, 3));
            ASSERT_TRUE(mpeg.Frame().found);
            EXPECT_EQ(mpeg.BitRate(), kbps);
            EXPECT_EQ(mpeg.Frame().length, test::mpegFrameSize(f));
        }
    }
}

TEST(MpegAudio, HeaderFieldsAndChannelModeTexts) {
    const std::pair<MpegMode, const char*> modes[] = {{MpegMode::Stereo, "Stereo"},
                                                      {MpegMode::JointStereo, "Joint Stereo"},
                                                      {MpegMode::DualChannel, "Dual Channel"},
                                                      {MpegMode::Mono, "Mono"}};
    for (const auto& [mode, text] : modes) {
        MpegFrameSpec f;
        f.mode = mode;
        // Emphasis 1 is set so the field is seen to be decoded rather than left at zero.
        f.emphasis = 1;
        const auto mpeg = readBytes(test::mpegFrames(f, 5));
        EXPECT_EQ(mpeg.ChannelMode(), text);
        // The raw channel mode must equal the enum's underlying value, so the enum order matches
        // the header's two-bit field.
        EXPECT_EQ(mpeg.Frame().header.channelMode, static_cast<int>(mode));
        EXPECT_EQ(mpeg.Frame().header.emphasis, 1);
        EXPECT_FALSE(mpeg.Frame().header.protection);
    }
}

TEST(MpegAudio, DurationsOfConstantAndVariableBitRateFiles) {
    struct Case {
        const char* name;
        MpegFileSpec spec;
        std::uint64_t tail;
        double seconds;
        std::uint32_t frames;
        int kbps;
    };
    // 2398 frames of 417 bytes plus 34 bytes make exactly 1,000,000 audio bytes.
    MpegFileSpec cbr{MpegFrameSpec{}, 2398, VbrKind::None, 0, 0, {}, std::string(34, '\0')};
    MpegFileSpec cbrTagged = cbr;
    // The appended ID3v1 block is 128 bytes, which the case passes as tailSize so those bytes are
    // not counted as audio.
    cbrTagged.trailing += test::id3v1Block();
    MpegFileSpec xing{MpegFrameSpec{}, 10, VbrKind::Xing, 1000, 418000, {}, {}};
    MpegFrameSpec mpeg2{2, 3, 64, 22050, MpegMode::Stereo, false, 0};
    // 500 frames of 576 samples at 22050 Hz last 13.06 s, and 100000 * 8 / 13.06 s is about 61.25
    // kbit/s, expected as 61.
    MpegFileSpec xing2{mpeg2, 10, VbrKind::Xing, 500, 100000, {}, {}};
    // 500 frames of 1152 samples at 44100 Hz last 13.06 s, and 209000 * 8 / 13.06 s is about
    // 128.01 kbit/s, giving 128.
    MpegFileSpec vbri{MpegFrameSpec{}, 10, VbrKind::Vbri, 500, 209000, {}, {}};
    MpegFileSpec xingNoFrames{MpegFrameSpec{}, 10, VbrKind::Xing, 0, 5000, {}, {}};
    const Case cases[] = {
        {"cbr", cbr, 0, 62.5, 2398, 128},
        {"cbr with ID3v1 tail", cbrTagged, 128, 62.5, 2398, 128},
        {"xing", xing, 0, 1000 * 1152.0 / 44100, 1000, 128},
        {"xing MPEG 2", xing2, 0, 500 * 576.0 / 22050, 500, 61},
        {"vbri", vbri, 0, 500 * 1152.0 / 44100, 500, 128},
        // A Xing header without a frame count falls back to the frames after the first.
        {"xing without frames", xingNoFrames, 0, 11 * 417 * 8 / 128000.0, 11, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mpeg = readBytes(test::buildMpegFile(c.spec), 0, c.tail);
        EXPECT_NEAR(mpeg.Duration(), c.seconds, 1e-9);
        EXPECT_EQ(mpeg.FrameCount(), c.frames);
        EXPECT_EQ(mpeg.BitRate(), c.kbps);
        EXPECT_TRUE(mpeg.Valid());
    }
    // 1000 * 1152 / 44100 = 26.122 s, a plain decimal cross-check of the formula used for the Xing
    // case.
    EXPECT_NEAR(readBytes(test::buildMpegFile(xing)).Duration(), 26.12, 0.005);
}

TEST(MpegAudio, VbrBitRateRoundsHalfToEven) {
    // 48 kHz Layer III: kbit/s = bytes per frame / 3.
    const std::pair<std::uint32_t, int> cases[] = {{783, 130}, {789, 132}, {790, 132}, {784, 131}};
    MpegFrameSpec f;
    f.sampleRate = 48000;
    for (const auto& [bytes, kbps] : cases) {
        const auto mpeg = readBytes(test::buildMpegFile({f, 5, VbrKind::Xing, 2, bytes, {}, {}}));
        EXPECT_EQ(mpeg.BitRate(), kbps) << bytes;
    }
}

TEST(MpegAudio, Validity) {
    struct Case {
        const char* name;
        MpegFileSpec spec;
        bool valid;
    };
    // Both valid cases stay at least 0.1 s: ten 26-byte frames at 8 kbit/s last 0.26 s, twenty
    // 448-byte frames at 448 kbit/s last 0.16 s.
    const Case cases[] = {
        {"8 kbit/s MPEG 2 Layer III",
         {{2, 3, 8, 22050, MpegMode::Mono, false, 0}, 10, VbrKind::None, 0, 0, {}, {}},
         true},
        {"448 kbit/s MPEG 1 Layer I",
         {{1, 1, 448, 48000, MpegMode::Stereo, false, 0}, 20, VbrKind::None, 0, 0, {}, {}},
         true},
        {"shorter than 0.1 s",
         {{1, 3, 320, 48000, MpegMode::Stereo, false, 0}, 2, VbrKind::None, 0, 0, {}, {}},
         false},
        {"VBR average above 448",
         {MpegFrameSpec{}, 5, VbrKind::Xing, 10, 10 * 2000, {}, {}},
         false},
        {"VBR average below 8", {MpegFrameSpec{}, 5, VbrKind::Xing, 1000, 1000, {}, {}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readBytes(test::buildMpegFile(c.spec)).Valid(), c.valid) << c.name;
}

TEST(MpegAudio, FrameSearch) {
    const MpegFrameSpec f;
    const std::string frames = test::mpegFrames(f, 10);
    // Frame-like bytes inside the tag must not be taken for audio.
    std::string tag = test::id3v2Block(4000);
    // The fake frames start at offset 10, just after the tag's own header, and are MPEG 2, so
    // finding MPEG 1 at 4000 shows the search began after the tag.
    tag.replace(10, 2000,
                test::mpegFrames({2, 3, 64, 22050, MpegMode::Mono, false, 0}, 20).substr(0, 2000));
    // One header and 96 filler bytes make 100 bytes; the next header is not where the 417-byte
    // frame would end, so this start must be rejected.
    std::string loneHeader = test::mpegHeader(f) + std::string(96, '\x11');
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t id3v2Size;
        std::uint64_t position;
    };
    const Case cases[] = {
        {"after an ID3v2 tag", tag + frames, 4000, 4000},
        {"a lone header is skipped", loneHeader + frames, 0, 100},
        {"in the second block", std::string(5000, '\0') + frames, 0, 5000},
        {"far into the file", std::string(300000, '\0') + frames, 0, 300000},
        {"straddling reads", std::string(8190, '\0') + frames, 0, 8190},
        // Two headers that chain by chance, in the junk before the audio, are not its start.
        {"junk before the audio",
         loneHeader.substr(0, 4) + std::string(413, '\0') + loneHeader.substr(0, 4) +
             std::string(500, '\x11') + frames,
         0, 921},
    };
    for (const auto& c : cases) {
        const auto mpeg = readBytes(c.bytes, c.id3v2Size);
        ASSERT_TRUE(mpeg.Frame().found) << c.name;
        EXPECT_EQ(mpeg.Version(), "MPEG 1") << c.name;
        EXPECT_EQ(mpeg.Frame().position, c.position) << c.name;
        // AudioStart must equal the found frame's position, including after an ID3v2 tag.
        EXPECT_EQ(mpeg.AudioStart(), c.position) << c.name;
        EXPECT_EQ(mpeg.FileLength(), c.bytes.size()) << c.name;
    }
}

TEST(MpegAudio, NoFrameResetsEverything) {
    MpegFrameSpec freeFormat;
    // Bit rate 0 is the free-format index, which the reader must not accept as a frame.
    freeFormat.bitRate = 0;
    MpegFrameSpec reservedEmphasis;
    reservedEmphasis.emphasis = 2;
    const std::string cases[] = {
        "",
        "ID3",
        test::mpegFrames(freeFormat, 20),
        test::mpegFrames(reservedEmphasis, 20),
        std::string(100000, '\xFF'),
        test::id3v1Block(),
    };
    for (const auto& bytes : cases) {
        const auto mpeg = readBytes(bytes);
        EXPECT_FALSE(mpeg.Frame().found);
        EXPECT_FALSE(mpeg.Valid());
        // FileLength is also cleared, so callers cannot tell the file size from a read that found
        // no frame.
        EXPECT_EQ(mpeg.FileLength(), 0u);
        EXPECT_EQ(mpeg.Version(), "");
        EXPECT_EQ(mpeg.Layer(), "");
        EXPECT_EQ(mpeg.ChannelMode(), "");
        EXPECT_EQ(mpeg.SampleRate(), 0);
        EXPECT_EQ(mpeg.BitRate(), 0);
        EXPECT_EQ(mpeg.Duration(), 0.0);
        EXPECT_EQ(mpeg.FrameCount(), 0u);
    }
}

TEST(MpegAudio, VbrHeaderLookupFollowsTheFrameLayout) {
    MpegFrameSpec stereo;
    MpegFrameSpec mono;
    mono.mode = MpegMode::Mono;
    MpegFrameSpec mpeg2Mono{2, 3, 64, 22050, MpegMode::Mono, false, 0};
    struct Case {
        const char* name;
        MpegFrameSpec frame;
        VbrKind kind;
        const char* id; // empty when the header is not seen
    };
    // All cases carry an id, so the lookup must find the header at each layout's offset.
    const Case cases[] = {
        {"xing stereo", stereo, VbrKind::Xing, "Xing"},
        {"xing mono", mono, VbrKind::Xing, "Xing"},
        {"xing MPEG 2 mono", mpeg2Mono, VbrKind::Xing, "Xing"},
        {"vbri stereo", stereo, VbrKind::Vbri, "VBRI"},
        // Xing sits after the side information (21 for mono MPEG 1, 13 or 21 for MPEG 2); VBRI
        // always at 36.
        {"vbri mono", mono, VbrKind::Vbri, "VBRI"},
        {"vbri MPEG 2", MpegFrameSpec{2, 3, 64, 22050, MpegMode::Stereo, false, 0}, VbrKind::Vbri,
         "VBRI"},
    };
    for (const auto& c : cases) {
        const auto mpeg =
            readBytes(test::buildMpegFile({c.frame, 10, c.kind, 300, 120000, {}, {}}));
        ASSERT_TRUE(mpeg.Frame().found) << c.name;
        EXPECT_EQ(mpeg.VBR().id, c.id) << c.name;
        EXPECT_EQ(mpeg.VBR().found, *c.id != '\0') << c.name;
        if (mpeg.VBR().found) {
            EXPECT_EQ(mpeg.VBR().frames, 300u) << c.name;
            EXPECT_EQ(mpeg.VBR().bytes, 120000u) << c.name;
        }
    }
}

TEST(MpegAudio, HostileSizesAndUnreadableFiles) {
    const std::string frames = test::mpegFrames(MpegFrameSpec{}, 10);
    // Tag sizes larger than the file: nothing found, or no audio left, but no wrap-around.
    EXPECT_FALSE(readBytes(frames, 1u << 30).Frame().found);
    // A tail size of the largest 64-bit value must not wrap the audio length around; the frame is
    // still found, but no audio bytes are left, so duration and frame count are zero.
    const auto bigTail = readBytes(frames, 0, ~std::uint64_t{0});
    EXPECT_TRUE(bigTail.Frame().found);
    EXPECT_EQ(bigTail.Duration(), 0.0);
    EXPECT_EQ(bigTail.FrameCount(), 0u);
    EXPECT_FALSE(bigTail.Valid());

    test::TempDir dir;
    TMPEGaudio mpeg;
    EXPECT_FALSE(mpeg.ReadFromFile(dir.file("missing.mp3")));
    // A directory path must fail like a missing file.
    EXPECT_FALSE(mpeg.ReadFromFile(dir.path().string()));
    const std::string path = dir.write("a.mp3", frames);
    // The same object is reused, so the failed reads above must not prevent a later successful
    // read.
    EXPECT_TRUE(mpeg.ReadFromFile(path));
    EXPECT_TRUE(mpeg.Valid());
    // Only a non-root user is tested, since root can read a file whose permissions are removed.
    if (::geteuid() != 0) {
        std::filesystem::permissions(path, std::filesystem::perms::none);
        EXPECT_FALSE(mpeg.ReadFromFile(path));
        // A failed read must also clear the frame found by the earlier successful read on this
        // object.
        EXPECT_FALSE(mpeg.Frame().found);
    }
}

TEST(MpegAudio, RandomBytesNeverBreakTheReader) {
    // A fixed seed keeps the 200 rounds the same on every run.
    std::mt19937 rng(7);
    const std::string frames = test::mpegFrames(MpegFrameSpec{}, 4);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(rng() % 9000, '\0');
        for (auto& b : bytes)
            b = static_cast<char>(rng() % 4 == 0 ? 0xFF : rng());
        // Odd rounds insert four real frames at a random position, so found and not-found paths
        // are both exercised.
        if (round % 2) bytes.insert(rng() % (bytes.size() + 1), frames);
        const auto mpeg = readBytes(bytes, rng() % 64, rng() % 300);
        if (mpeg.Frame().found) {
            // Only the bound is checked: any frame reported must start inside the data.
            EXPECT_LT(mpeg.Frame().position, bytes.size());
        }
    }
}

TEST(MpegAudio, StreamFactsBeyondTheFirstFrame) {
    const MpegFrameSpec f128;
    MpegFrameSpec f32 = f128, f56 = f128, f192 = f128;
    f32.bitRate = 32;
    f56.bitRate = 56;
    f192.bitRate = 192;
    const double spf = 1152.0 / 44100;

    // The "Info" header of constant bit rate files is read as "Xing".
    std::string info = test::buildMpegFile({f128, 10, VbrKind::Xing, 1000, 418000, {}, {}});
    info.replace(info.find("Xing"), 4, "Info");
    // A first frame of its own bit rate (sized to hold a header) does not set the file's.
    const std::string apart = test::mpegFrames(f56, 1) + test::mpegFrames(f32, 40);
    // Variable bit rate without a header: the mean of the frames after the first.
    std::string vbr = test::mpegFrames(f128, 1);
    for (int i = 0; i < 20; ++i)
        vbr += test::mpegFrames(f192, 1) + test::mpegFrames(f128, 1);
    // The 192 kbit/s frames are 626 bytes and the 128 kbit/s frames 417, in equal numbers, so the
    // mean is 521.5 bytes; 521.5 * 8 * 44100 / 1152 is about 159.7 kbit/s, expected as 160.
    const double vbrMean = (16 * 626.0 + 16 * 417.0) / 32;

    struct Case {
        const char* name;
        std::string bytes;
        double seconds;
        int kbps;
    };
    const Case cases[] = {
        {"info", info, 1000 * spf, 128},
        {"first frame apart", apart, static_cast<double>(apart.size()) * 8 / 32000.0, 32},
        {"variable without header", vbr, static_cast<double>(vbr.size()) / vbrMean * spf, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mpeg = readBytes(c.bytes);
        ASSERT_TRUE(mpeg.Frame().found);
        EXPECT_EQ(mpeg.Frame().position, 0u);
        EXPECT_NEAR(mpeg.Duration(), c.seconds, 1e-9);
        EXPECT_EQ(mpeg.BitRate(), c.kbps);
        EXPECT_TRUE(mpeg.Valid());
    }
    EXPECT_EQ(readBytes(info).VBR().id, "Xing");

    // The first frame is looked for within a bounded window past the tags.
    const std::string frames = test::mpegFrames(f128, 10);
    const std::uint64_t window = TMPEGaudio::kSearchWindow;
    // Frames starting 1000 bytes inside the window are found, and 1000 bytes beyond it are not.
    EXPECT_TRUE(readBytes(std::string(window - 1000, '\0') + frames).Frame().found);
    EXPECT_FALSE(readBytes(std::string(window + 1000, '\0') + frames).Frame().found);
}
