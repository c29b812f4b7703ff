// MP4/M4A files made by ffmpeg, read by us and checked against mutagen and ffprobe; saves checked
// the same way, with the decoded samples compared before and after.
#include "external_tools.h"
#include "taglib/ferrolux.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

using namespace velmora;
using namespace velmora::test;

namespace {

// Metadata options shared by the read and write tests; the track and disc values use the
// number/total form, so the read test expects "3/12" and "1/2" back as text.
const char kTags[] = "-metadata title=Song -metadata artist=Singer -metadata album=Record "
                     "-metadata album_artist=Band -metadata track=3/12 -metadata disc=1/2 "
                     "-metadata date=2004 -metadata genre=Pop -metadata comment=Note "
                     "-metadata composer=Writer";

// A three-second tone; `options` choose the codec, the layout and the tags.
std::string makeM4a(const TempDir& dir, const std::string& name, const std::string& options,
                    bool withCover = false) {
    // The same name is reused by each case in a test, so each call overwrites the previous file in
    // the directory.
    const std::string path = dir.file(name);
    // The lavfi source makes a 440 Hz sine of three seconds, which is why the damaged-file test
    // caps lengths near 3000 ms.
    std::string inputs = "-f lavfi -i sine=frequency=440:duration=3 ";
    if (withCover) {
        const std::string png = dir.file("cover.png");
        // A single 16x16 frame is enough for a cover; if ffmpeg fails, the empty string tells the
        // caller to stop.
        if (!ffmpeg("-f lavfi -i color=red:s=16x16:d=1 -frames:v 1 " + shellQuote(png))) return {};
        // Both inputs are mapped explicitly and the picture stream is copied and marked as an
        // attached picture, so it ends up as a cover item rather than a video track.
        inputs += "-i " + shellQuote(png) + " -map 0 -map 1 -c:v copy -disposition:v attached_pic ";
    }
    // The caller's options come after the inputs and before the output path, so they apply to the
    // output; any ffmpeg failure yields an empty path.
    if (!ffmpeg(inputs + options + " " + shellQuote(path))) return {};
    return path;
}

// The tolerance is the larger of 50 ms and 1 percent of the reference: for the 3.0 s tone, 3.0 *
// 0.01 = 0.03, so 0.05 s is used.
void expectLengthNear(double reference, std::int32_t ms) {
    EXPECT_NEAR(ms / 1000.0, reference, std::max(0.05, reference * 0.01));
}

// Only ffmpeg on the path and python3 at that fixed location are checked; a missing tool makes
// each test skip rather than fail.
bool requireTools() {
    return haveProgram("ffmpeg") && std::filesystem::exists("/usr/bin/python3");
}

} // namespace

TEST(MP4Read, StreamFactsAndTagsAgreeWithMutagen) {
    if (!requireTools()) GTEST_SKIP() << "ffmpeg or mutagen missing";
    struct Case {
        const char* name;
        std::string options;
        const char* mode;
        bool cover;
    };
    // The cases cover the header at the end and at the front, a cover, more than two channels and
    // lossless audio with non-ASCII text.
    const Case cases[] = {
        {"AAC stereo, header at the end, all fields",
         std::string("-ac 2 -c:a aac -b:a 96k ") + kTags, "Stereo", false},
        {"AAC mono 22 kHz, header first, cover",
         "-ac 1 -ar 22050 -c:a aac -b:a 48k "
         "-metadata title=Only -movflags +faststart",
         "Mono", true},
        {"AAC six channels", "-ac 6 -c:a aac -b:a 192k", "6 channels", false},
        {"ALAC 48 kHz with Chinese texts",
         "-ac 2 -ar 48000 -c:a alac -metadata title=七里香 -metadata artist=周杰伦 "
         "-metadata track=5",
         "Stereo", false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty path means ffmpeg failed, and the assertion ends the whole test rather than
        // just this case.
        const std::string path = makeM4a(dir, "a.m4a", c.options, c.cover);
        ASSERT_FALSE(path.empty());
        const auto ref = mutagenRead(path);
        ASSERT_FALSE(ref.empty());
        const auto info = getMediaInfo(path);
        ASSERT_TRUE(info);
        expectLengthNear(std::stod(ref.at("length")), info->TimeLength);
        EXPECT_EQ(info->SampleRate, std::stoi(ref.at("sample_rate")));
        EXPECT_EQ(info->ChannelMode, c.mode);
        // rfind with position 0 only matches at the start, so this branch is taken exactly for
        // names beginning with "ALAC".
        if (std::string(c.name).rfind("ALAC", 0) == 0) {
            // mutagen gives the uncompressed rate; ffprobe the stream's own
            const double kbps =
                std::stod(runCommand("ffprobe -v error -show_entries stream=bit_rate -of "
                                     "default=nw=1:nk=1 " +
                                     shellQuote(path))) /
                1000.0;
            EXPECT_NEAR(info->BitRate, kbps, kbps * 0.05);
        } else {
            // For AAC, mutagen reports bits per second; dividing by 1000 gives kbit/s, and the
            // reader must agree within 1 kbit/s.
            EXPECT_NEAR(info->BitRate, std::stod(ref.at("bitrate")) / 1000.0, 1.0);
        }
        // A key that mutagen did not report maps to an empty string, so a field ffmpeg did not
        // write must also read back empty.
        auto tag = [&](const char* key) {
            const auto it = ref.find(key);
            return it == ref.end() ? std::string() : it->second;
        };
        const TMP4Taglib& t = info->MP4Tag;
        EXPECT_TRUE(t.Valid);
        EXPECT_EQ(t.Title, tag("\xC2\xA9nam"));
        // The escape and the following letters are split into two literals because A, a, d and c
        // are hex digits and would otherwise be taken into the \x escape.
        EXPECT_EQ(t.Artist, tag("\xC2\xA9"
                                "ART"));
        EXPECT_EQ(t.Album, tag("\xC2\xA9"
                               "alb"));
        EXPECT_EQ(t.AlbumArtist, tag("aART"));
        EXPECT_EQ(t.Track, tag("trkn"));
        EXPECT_EQ(t.Disc, tag("disk"));
        EXPECT_EQ(t.Year, tag("\xC2\xA9"
                              "day"));
        EXPECT_EQ(t.Genre, tag("\xC2\xA9gen"));
        EXPECT_EQ(t.Comment, tag("\xC2\xA9"
                                 "cmt"));
        EXPECT_EQ(t.Composer, tag("\xC2\xA9wrt"));
        // The top-level fields of the media info must mirror the MP4 record, not be read
        // separately.
        EXPECT_EQ(info->Title, t.Title);
        EXPECT_EQ(info->AlbumArtist, t.AlbumArtist);
        EXPECT_EQ(info->Disc, t.Disc);
        EXPECT_EQ(info->TagType, kTagMP4);
    }
}

TEST(MP4Read, DamagedFilesGiveARecordOrNothing) {
    if (!requireTools()) GTEST_SKIP() << "ffmpeg or mutagen missing";
    TempDir dir;
    const std::string path = makeM4a(dir, "a.m4a", std::string("-c:a aac ") + kTags);
    ASSERT_FALSE(path.empty());
    // The whole intact file is kept in memory, and each damaged copy is built from its bytes.
    const std::string good = readFile(path);
    // Cut anywhere, or with sizes that point past the end: never a crash, never a length from
    // nowhere.
    for (std::size_t cut : {std::size_t(0), std::size_t(7), std::size_t(40), good.size() / 2,
                            good.size() - 200, good.size() - 1}) {
        SCOPED_TRACE(cut);
        const std::string p = dir.write("cut.m4a", good.substr(0, cut));
        const auto info = getMediaInfo(p);
        ASSERT_TRUE(info);
        // 3100 ms allows the three-second tone plus 100 ms; anything longer would be a length not
        // backed by the file.
        EXPECT_LE(info->TimeLength, 3100);
    }
    std::string big = good;
    // Each match of the type name moves the search four bytes on; the four bytes in front of it,
    // the atom's size field, are replaced with a value far beyond the file's size.
    for (std::size_t at = 0; (at = big.find("moov", at)) != std::string::npos; at += 4)
        big.replace(at - 4, 4, "\x7F\xFF\xFF\xFF");
    const auto info = getMediaInfo(dir.write("big.m4a", big));
    ASSERT_TRUE(info);
    // A record is still returned for the oversized header, but its MP4 tag must be marked not
    // valid.
    EXPECT_FALSE(info->MP4Tag.Valid);
}

namespace {

// The stream facts that mutagenRead mixes into its result are dropped, so only the metadata items
// are compared before and after a save.
std::map<std::string, std::string> mutagenTags(const std::string& path) {
    auto m = mutagenRead(path);
    for (const char* k : {"length", "sample_rate", "channels", "bitrate"})
        m.erase(k);
    return m;
}

} // namespace

TEST(MP4Write, SavesOnlyTheRecordItems) {
    if (!requireTools()) GTEST_SKIP() << "ffmpeg or mutagen missing";
    TMP4Taglib full;
    full.Valid = true;
    full.Title = "七里香";
    full.Artist = "周杰伦";
    full.Album = "七里香 (2004)";
    full.AlbumArtist = "周杰伦";
    full.Track = "5/10";
    full.Disc = "1";
    full.Year = "2004";
    full.Genre = "流行";
    // The 3000-byte comment forces the saved header to grow instead of fitting into existing
    // padding.
    full.Comment = std::string(3000, 'c'); // more than any free space ffmpeg leaves
    full.Composer = "方文山";
    TMP4Taglib small;
    small.Valid = true;
    small.Title = "T";
    // Default-constructed, so every text field is empty as well as Valid being false.
    TMP4Taglib removed; // Valid false: the record's items go, the others stay

    struct Case {
        const char* name;
        std::string options;
        bool cover;
        TMP4Taglib tag;
    };
    const std::string aac = "-ac 2 -c:a aac -b:a 64k ";
    // With faststart the movie header sits before the media data, so growing it shifts the audio
    // and the chunk offsets must be rewritten; the sample checksum catches any offset left stale.
    const Case cases[] = {
        {"header after the media data", aac + kTags, true, full},
        {"header before the media data: chunk offsets move", aac + kTags + " -movflags +faststart",
         true, full},
        {"header first, no user data at all",
         aac + "-map_metadata -1 -fflags +bitexact -movflags +faststart", false, full},
        {"ALAC, header first", "-c:a alac -movflags +faststart " + std::string(kTags), false, full},
        {"smaller list, header first", aac + kTags + " -movflags +faststart", false, small},
        {"removal", aac + kTags + " -movflags +faststart", true, removed},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = makeM4a(dir, "w.m4a", c.options, c.cover);
        ASSERT_FALSE(path.empty());
        // The checksum of the decoded audio, not of the file bytes, is compared, since a save
        // changes the bytes but must not change the sound.
        const std::string samples = decodedMd5(path);
        ASSERT_FALSE(samples.empty());
        auto before = mutagenTags(path);
        ASSERT_TRUE(saveMP4ToFile(path, c.tag));
        EXPECT_EQ(decodedMd5(path), samples);
        auto after = mutagenTags(path);
        // What was not asked for stays: the encoder item and the cover.
        for (const char* kept : {"\xC2\xA9too", "covr"})
            EXPECT_EQ(after.count(kept), before.count(kept)) << kept;
        auto value = [&](const char* key) {
            const auto it = after.find(key);
            return it == after.end() ? std::string() : it->second;
        };
        // Each record field must equal exactly what was saved; an empty field, as in the small and
        // removal cases, must leave no item behind.
        EXPECT_EQ(value("\xC2\xA9nam"), c.tag.Title);
        EXPECT_EQ(value("\xC2\xA9"
                        "ART"),
                  c.tag.Artist);
        EXPECT_EQ(value("\xC2\xA9"
                        "alb"),
                  c.tag.Album);
        EXPECT_EQ(value("aART"), c.tag.AlbumArtist);
        EXPECT_EQ(value("trkn"), c.tag.Track);
        EXPECT_EQ(value("disk"), c.tag.Disc);
        EXPECT_EQ(value("\xC2\xA9"
                        "day"),
                  c.tag.Year);
        EXPECT_EQ(value("\xC2\xA9gen"), c.tag.Genre);
        EXPECT_EQ(value("\xC2\xA9"
                        "cmt"),
                  c.tag.Comment);
        EXPECT_EQ(value("\xC2\xA9wrt"), c.tag.Composer);
        // No numeric genre item may remain alongside the text genre after a save.
        EXPECT_EQ(after.count("gnre"), 0u);
        // Our own reader agrees.
        const auto info = getMediaInfo(path);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->MP4Tag.Title, c.tag.Title);
        EXPECT_EQ(info->MP4Tag.Track, c.tag.Track);

        // A second save of a little more fits in the space the first one left.
        const auto size = std::filesystem::file_size(path);
        TMP4Taglib again = c.tag;
        // Valid is forced on, so the removal case also writes a record on this second save.
        again.Valid = true;
        again.Title += "!";
        ASSERT_TRUE(saveMP4ToFile(path, again));
        EXPECT_EQ(std::filesystem::file_size(path), size);
        EXPECT_EQ(decodedMd5(path), samples);
        EXPECT_EQ(mutagenTags(path)["\xC2\xA9nam"], again.Title);
    }
}

TEST(MP4Write, RefusesWhatItCannotWriteAndLeavesTheFile) {
    if (!requireTools()) GTEST_SKIP() << "ffmpeg or mutagen missing";
    TempDir dir;
    const std::string path = makeM4a(dir, "w.m4a", "-c:a aac -movflags +faststart");
    ASSERT_FALSE(path.empty());
    const std::string original = readFile(path);
    TMP4Taglib bad;
    bad.Valid = true;
    // Rejected values: no number, an empty half on either side, a number beyond 65535 and three
    // parts.
    for (const char* track : {"x", "3/", "/3", "70000", "1/2/3"}) {
        SCOPED_TRACE(track);
        bad.Track = track;
        EXPECT_FALSE(saveMP4ToFile(path, bad));
        // A refused save must leave every byte of the file as it was.
        EXPECT_EQ(readFile(path), original);
    }
    bad.Track = "1";
    // A file of 4096 'x' bytes has no MP4 structure, so the save must fail and the content must
    // stay unchanged.
    const std::string other = dir.write("x.m4a", std::string(4096, 'x'));
    EXPECT_FALSE(saveMP4ToFile(other, bad));
    EXPECT_EQ(readFile(other), std::string(4096, 'x'));
}

TEST(MP4Write, FreeSpaceBehindTheMovieHeaderTakesUpTheGrowth) {
    if (!requireTools()) GTEST_SKIP() << "ffmpeg or mutagen missing";
    TempDir dir;
    // The movie header with a free atom right behind it, as some taggers leave: the growth
    // comes out of the free atom and the file keeps its size.
    const std::string made = makeM4a(dir, "w.m4a", std::string("-c:a aac ") + kTags);
    ASSERT_FALSE(made.empty());
    std::string bytes = readFile(made);
    // The four size bytes encode 4096, the atom's total length once resize pads the eight header
    // bytes with zeros.
    std::string freeAtom("\0\0\x10\0free", 8);
    freeAtom.resize(4096, '\0');
    // Appending right after the movie header only works because, without faststart, the header is
    // the last atom.
    bytes += freeAtom; // the header is last in ffmpeg's layout
    const std::string path = dir.write("f.m4a", bytes);
    const std::string samples = decodedMd5(path);
    ASSERT_FALSE(samples.empty());
    TMP4Taglib tag;
    tag.Valid = true;
    tag.Title = "七里香";
    tag.Comment = std::string(2000, 'c');
    ASSERT_TRUE(saveMP4ToFile(path, tag));
    // The 2000-byte comment plus the title must come out of the 4096-byte free atom, so the file
    // length stays equal to the padded input.
    EXPECT_EQ(std::filesystem::file_size(path), bytes.size());
    EXPECT_EQ(decodedMd5(path), samples);
    EXPECT_EQ(mutagenTags(path)["\xC2\xA9nam"], tag.Title);
    // The encoder item that ffmpeg wrote must still be there after the record is replaced.
    EXPECT_EQ(mutagenTags(path).count("\xC2\xA9too"), 1u);
}
