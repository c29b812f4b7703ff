/*
 * Reads TwinVQ files built by the fixtures through TTwinVQ. Text chunks are decoded with the code
 * page passed to ReadFromFile and trimmed, and the header fields become channel mode, sampling
 * rate, bit rate and length. A damaged chunk table ends the reading but keeps the chunks read
 * before it. A single TTwinVQ object is reused across reads within each test.
 */
#include "fixtures_streams.h"
#include "shared/codepage.h"
#include "taglib/twinvq/twinvq_file.h"
#include "test_files.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

TEST(TwinVQ, HeaderAndTextChunks) {
    const std::string longComment(300, 'c');
    TwinVQSpec spec;
    // The title is legacy-encoded and followed by NUL bytes, and the artist is padded with spaces;
    // both come back without them.
    spec.chunks = {{"NAME", *encodeLegacy("晴天", 936) + std::string(3, '\0')},
                   {"AUTH", "  Jay  "},
                   {"FILE", "song.vqf"},
                   {"ALBM", "Ye Hui Mei"},
                   {"COMT", longComment}};
    // 96 kbit/s is 12000 bytes a second, so three seconds make 36000 bytes, and the length works
    // out as 36000 * 8 / 96000 = 3.0 s.
    spec.audioBytes = 96 * 125 * 3; // three seconds at 96 kbit/s
    TempDir dir;
    TTwinVQ vqf;
    ASSERT_TRUE(vqf.ReadFromFile(dir.write("a.vqf", twinVqFile(spec)), 936));
    EXPECT_TRUE(vqf.Valid());
    EXPECT_EQ(vqf.Title(), "晴天");
    EXPECT_EQ(vqf.Artist(), "Jay");
    EXPECT_EQ(vqf.Album(), "Ye Hui Mei");
    EXPECT_EQ(vqf.Comment(), longComment);
    EXPECT_EQ(vqf.Chunk("FILE"), "song.vqf");
    EXPECT_EQ(vqf.BitRate(), 96u);
    EXPECT_DOUBLE_EQ(vqf.Duration(), 3.0);

    struct Rate {
        std::uint32_t mode;
        std::uint32_t code;
        const char* text;
        std::uint32_t hz;
    };
    for (const Rate& r :
         {Rate{0, 11, "Mono", 11025}, Rate{1, 22, "Stereo", 22050}, Rate{1, 44, "Stereo", 44100},
          Rate{2, 8, "Unknown", 8000}, Rate{0x10000, 48, "Mono", 48000}}) {
        TwinVQSpec s;
        s.channelMode = r.mode;
        s.rateCode = r.code;
        ASSERT_TRUE(vqf.ReadFromFile(dir.write("r.vqf", twinVqFile(s)), 936));
        EXPECT_EQ(vqf.ChannelMode(), r.text);
        EXPECT_EQ(vqf.SampleRate(), r.hz);
    }
}

TEST(TwinVQ, ShortForeignAndHostileFiles) {
    TempDir dir;
    TTwinVQ vqf;
    // Cut at 39 bytes, the file fails to read; 64 bytes of foreign data read but are not Valid.
    EXPECT_FALSE(vqf.ReadFromFile(dir.write("s.vqf", twinVqFile({}).substr(0, 39)), 936));
    EXPECT_FALSE(vqf.ReadFromFile(dir.file("missing.vqf"), 936));
    ASSERT_TRUE(vqf.ReadFromFile(dir.write("f.vqf", std::string(64, 'x')), 936));
    EXPECT_FALSE(vqf.Valid());

    TwinVQSpec noRate;
    noRate.bitRate = 0;
    // A zero bit rate gives a length of 0 rather than a division by zero.
    ASSERT_TRUE(vqf.ReadFromFile(dir.write("z.vqf", twinVqFile(noRate)), 936));
    EXPECT_TRUE(vqf.Valid());
    EXPECT_EQ(vqf.Duration(), 0.0);

    struct Case {
        const char* name;
        std::vector<Chunk> chunks;
        const char* title;
    };
    const Case cases[] = {
        {"size of 4 G", {{"NAME", "a"}, {"COMT", "b"}}, "a"},
        {"control byte in an identifier", {{"NAME", "a"}, {"\x01XYZ", "b"}, {"AUTH", "c"}}, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwinVQSpec s;
        s.chunks = c.chunks;
        s.audioBytes = 100;
        std::string bytes = twinVqFile(s);
        // The four bytes after a chunk identifier hold its size.
        if (std::string(c.name) == "size of 4 G")
            bytes.replace(bytes.find("COMT") + 4, 4, "\xFF\xFF\xFF\xFF");
        ASSERT_TRUE(vqf.ReadFromFile(dir.write("h.vqf", bytes), 936));
        // In both cases reading stops at the bad chunk, so only the title before it survives.
        EXPECT_EQ(vqf.Title(), c.title);
        EXPECT_EQ(vqf.Comment(), "");
        EXPECT_EQ(vqf.Artist(), "");
    }
}
