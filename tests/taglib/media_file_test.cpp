/*
 * Exercises getMediaInfo end to end by writing synthetic files into a temporary directory and
 * checking the record it returns. The fixture headers build each byte stream: MPEG frames with
 * leading and trailing tags, Monkey's Audio, WMA, Ogg Vorbis, WAV and TwinVQ images. The tests pin
 * down which reader the extension selects and how merged fields such as Title or Track are drawn
 * from several tags in a fixed order per format. They also check when blank values fall through,
 * and which inputs give no record at all rather than a size-only one.
 */
#include "fixtures_ape.h"
#include "fixtures_asf.h"
#include "fixtures_id3.h"
#include "fixtures_mpeg.h"
#include "fixtures_streams.h"
#include "taglib/ferrolux.h"
#include "test_files.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Builds an ID3v2.3 frame whose body is the legacyText encoding of the text, so tests can list
// frames by id and value.
std::string v23Frame(const std::string& id, const std::string& text) {
    return id3v2Frame(3, id, legacyText(text));
}

// Returns a whole MP3 image: `leading` is placed before the audio and `trailing` after it, and
// `frames` sets how many MPEG frames buildMpegFile writes, 40 unless given.
std::string mp3(const std::string& leading, const std::string& trailing, std::size_t frames = 40) {
    MpegFileSpec spec;
    spec.frames = frames;
    spec.leading = leading;
    spec.trailing = trailing;
    return buildMpegFile(spec);
}

} // namespace

// A path that does not exist and a directory named like an MP3 both give an empty optional, not a
// record.
TEST(MediaFile, MissingFileAndDirectoryGiveNothing) {
    TempDir dir;
    EXPECT_FALSE(getMediaInfo(dir.file("missing.mp3")).has_value());
    std::filesystem::create_directory(dir.path() / "folder.mp3");
    EXPECT_FALSE(getMediaInfo(dir.file("folder.mp3")).has_value());
}

TEST(MediaFile, ReaderIsChosenByLowerCasedExtensionOnly) {
    TempDir dir;
    const std::string bytes = mp3({}, {});
    // The upper-case extension still selects the MP3 reader; FileName keeps the original case
    // while FilePath holds only the directory.
    const auto upper = getMediaInfo(dir.write("Song.MP3", bytes));
    ASSERT_TRUE(upper);
    EXPECT_TRUE(upper->Valid);
    EXPECT_EQ(upper->FileType, "mp3");
    EXPECT_EQ(upper->MusicType, "mp3");
    EXPECT_EQ(upper->Layer, "Layer III");
    EXPECT_EQ(upper->FileName, "Song.MP3");
    EXPECT_EQ(upper->FilePath, dir.path().string());
    EXPECT_GT(upper->TimeLength, 0);

    // Size only: a backup copy, a Matroska and an MPEG-4 file.
    for (const char* name : {"song.mp3.bak", "a.mka", "b.m4a", "noextension"}) {
        // The same MP3 bytes under other extensions get a record with only FileSize filled: no
        // duration, sample rate, tag type or layer, so the content is not sniffed for these names.
        const auto info = getMediaInfo(dir.write(name, bytes));
        ASSERT_TRUE(info) << name;
        EXPECT_EQ(info->FileSize, static_cast<std::int32_t>(bytes.size())) << name;
        EXPECT_EQ(info->TimeLength, 0) << name;
        EXPECT_EQ(info->SampleRate, 0) << name;
        EXPECT_EQ(info->TagType, kTagNone) << name;
        EXPECT_TRUE(info->Layer.empty()) << name;
    }
    // FileType is the text after the last dot, so "song.mp3.bak" reports "bak", and a name without
    // a dot reports an empty string.
    EXPECT_EQ(getMediaInfo(dir.file("a.mka"))->FileType, "mka");
    EXPECT_EQ(getMediaInfo(dir.file("song.mp3.bak"))->FileType, "bak");
    EXPECT_EQ(getMediaInfo(dir.file("noextension"))->FileType, "");
}

// The APE tag sits between the audio and ID3v1, yet APETag stays invalid and none of its values
// reach the merged fields.
TEST(MediaFile, Mp3MergesID3v2BeforeID3v1AndIgnoresAPE) {
    TempDir dir;
    const std::string v2 = id3v2Tag(3, v23Frame("TIT2", "V2 Title") + v23Frame("TCON", "Rock"), 64);
    const std::string v1 =
        id3v1Tag(Id3v1Fields{"V1 Title", "V1 Artist", "V1 Album", "1999", "", 7, 17});
    const std::string ape = apeTag({{"Title", "APE Title"}, {"Artist", "APE Artist"}});
    const auto m = getMediaInfo(dir.write("a.mp3", mp3(v2, ape + v1)));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Title, "V2 Title");
    EXPECT_EQ(m->Artist, "V1 Artist");
    EXPECT_EQ(m->Album, "V1 Album");
    EXPECT_EQ(m->Genre, "Rock");
    // ID3v2 carries no track and reports "0", yet the merged Track is "7" from ID3v1, so a "0"
    // track counts as empty during the merge.
    EXPECT_EQ(m->Track, "7");
    EXPECT_EQ(m->Year, "1999");
    EXPECT_EQ(m->TagType, kTagID3v2);
    EXPECT_FALSE(m->APETag.Valid);
    EXPECT_TRUE(m->ID3v1.Valid);
    EXPECT_EQ(m->ID3v1.Track, "7");
    // Genre ID 17 is turned into the name "Rock" inside the ID3v1 record itself.
    EXPECT_EQ(m->ID3v1.GenreID, 17);
    EXPECT_EQ(m->ID3v1.Genre, "Rock");
    EXPECT_TRUE(m->ID3v2.Valid);
    EXPECT_EQ(m->ID3v2.Title, "V2 Title");
    EXPECT_EQ(m->ID3v2.Track, "0");
}

TEST(MediaFile, BlankValuesFallThroughToTheNextSource) {
    TempDir dir;
    // A title of only spaces counts as blank, so Title falls through to ID3v1's "Fallback", while
    // the UTF-16 TPE1 frame wins over ID3v1's "Other".
    const std::string v2 =
        id3v2Tag(3, v23Frame("TIT2", "   ") + id3v2Frame(3, "TPE1", utf16Text("周杰伦")));
    const std::string v1 = id3v1Tag(Id3v1Fields{"Fallback", "Other", "", "", "", 3, 255});
    const auto m = getMediaInfo(dir.write("a.mp3", mp3(v2, v1)));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Title, "Fallback");
    EXPECT_EQ(m->Artist, "周杰伦");
    EXPECT_EQ(m->Track, "3");
}

TEST(MediaFile, Mp3WithoutAudioFramesHasNoTagsButARecord) {
    TempDir dir;
    const std::string v2 = id3v2Tag(3, v23Frame("TIT2", "Title"));
    // An ID3v2 tag followed by 5000 zero bytes holds no MPEG frame, so the record stays Valid but
    // with zero duration, no tag type and an empty Title, even though the tag itself is well
    // formed.
    const auto m = getMediaInfo(dir.write("junk.mp3", v2 + std::string(5000, '\0')));
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->Valid);
    EXPECT_EQ(m->TimeLength, 0);
    EXPECT_EQ(m->TagType, kTagNone);
    EXPECT_TRUE(m->Title.empty());
    // FileSize counts every byte of the file, the tag included.
    EXPECT_EQ(m->FileSize, static_cast<std::int32_t>(v2.size() + 5000));
    // Even a zero-byte .mp3 yields a record rather than nothing.
    EXPECT_TRUE(getMediaInfo(dir.write("empty.mp3", "")).has_value());
}

// Title comes from ID3v1 ahead of the APE title, Album only from APE, and the APE track "x" ends
// up as "0"; TagType still reports APE although ID3v1 is present.
TEST(MediaFile, MonkeysAudioMergesID3v1ThenID3v2ThenAPE) {
    TempDir dir;
    MonkeySpec spec;
    spec.totalFrames = 37;
    spec.finalFrameBlocks = 10;
    const std::string ape =
        apeTag({{"Title", "APE Title"}, {"Album", "APE Album"}, {"Track", "x"}});
    const std::string v1 = id3v1Tag(Id3v1Fields{"V1 Title", "", "", "", "", -1, 255});
    const auto m = getMediaInfo(dir.write("a.ape", monkeyStream(spec) + ape + v1));
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->Valid);
    EXPECT_EQ(m->Title, "V1 Title");
    EXPECT_EQ(m->Album, "APE Album");
    EXPECT_EQ(m->Track, "0");
    EXPECT_EQ(m->TagType, kTagAPE);
    EXPECT_TRUE(m->APETag.Valid);
    EXPECT_EQ(m->APETag.Title, "APE Title");
    // Version, Layer and ChannelMode come from the Monkey's Audio header, with Layer carrying the
    // compression level name.
    EXPECT_EQ(m->Version, "3.99");
    EXPECT_EQ(m->Layer, "Normal");
    EXPECT_EQ(m->ChannelMode, "Stereo");

    // An MP3 saved under the extension ape fails the probe.
    EXPECT_FALSE(getMediaInfo(dir.write("b.ape", mp3({}, {}))).has_value());
}

TEST(MediaFile, WmaOggWavAndTwinVQRecords) {
    TempDir dir;
    WmaFileSpec wspec;
    wspec.title = "WMA Title";
    wspec.artist = "WMA Artist";
    const auto wma = getMediaInfo(dir.write("a.wma", buildWmaFile(wspec)));
    ASSERT_TRUE(wma);
    EXPECT_EQ(wma->TagType, kTagWMA);
    EXPECT_TRUE(wma->WMATag.Valid);
    EXPECT_EQ(wma->Title, "WMA Title");
    EXPECT_EQ(wma->WMATag.Artist, "WMA Artist");
    // With no track in the WMA tag the merged Track reads "0".
    EXPECT_EQ(wma->Track, "0");

    OggVorbisSpec ospec;
    // Comment names are matched regardless of case, so "tracknumber" is read; its "3/12" stays
    // whole in VorbisComment.Track while only "3" reaches the merged Track.
    ospec.comments = {"TITLE=Ogg Title", "tracknumber=3/12", "PERFORMER=Singer"};
    const auto ogg = getMediaInfo(dir.write("a.ogg", oggVorbisFile(ospec)));
    ASSERT_TRUE(ogg);
    EXPECT_EQ(ogg->Title, "Ogg Title");
    EXPECT_EQ(ogg->Artist, "Singer");
    EXPECT_EQ(ogg->Track, "3");
    // Ogg Vorbis has no version or layer, so both fields read "-".
    EXPECT_EQ(ogg->Version, "-");
    EXPECT_EQ(ogg->Layer, "-");
    EXPECT_EQ(ogg->TagType, kTagVorbis);
    EXPECT_EQ(ogg->VorbisComment.Title, "Ogg Title");
    EXPECT_EQ(ogg->VorbisComment.Track, "3/12");
    EXPECT_EQ(ogg->VorbisComment.Artist, ""); // PERFORMER fills only the merged artist
    // MP3 bytes under an Ogg, FLAC, Opus or OGA name fail the probe and give no record at all,
    // unlike the size-only extensions above.
    EXPECT_FALSE(getMediaInfo(dir.write("not.ogg", mp3({}, {}))).has_value());
    for (const char* name : {"not.flac", "not.opus", "not.oga"})
        EXPECT_FALSE(getMediaInfo(dir.write(name, mp3({}, {}))).has_value()) << name;

    // A default WavSpec carries no tags, so Title stays empty, but a positive BitRate shows the
    // format header was read.
    const std::string wav = wavFile(WavSpec{});
    const auto w = getMediaInfo(dir.write("a.wav", wav));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->Valid);
    EXPECT_TRUE(w->Title.empty());
    EXPECT_GT(w->BitRate, 0.0);

    TwinVQSpec vspec;
    // The NAME chunk maps to Title and AUTH to Artist; with no track chunk Track is "0".
    vspec.chunks = {{"NAME", "VQ Title"}, {"AUTH", "VQ Artist"}};
    const auto vqf = getMediaInfo(dir.write("a.vqf", twinVqFile(vspec)));
    ASSERT_TRUE(vqf);
    EXPECT_EQ(vqf->Title, "VQ Title");
    EXPECT_EQ(vqf->Artist, "VQ Artist");
    EXPECT_EQ(vqf->Track, "0");
}

TEST(MediaFile, TagTypeFollowsOneOrderForEveryFormat) {
    TempDir dir;
    const std::string v1 = id3v1Tag(Id3v1Fields{"T", "", "", "", "", -1, 255});
    const std::string v2 = id3v2Tag(3, v23Frame("TIT2", "T"));
    // ID3v1 alone gives ID3v1, adding ID3v2 switches the type to ID3v2, and an untagged file
    // reports none.
    EXPECT_EQ(getMediaInfo(dir.write("1.mp3", mp3({}, v1)))->TagType, kTagID3v1);
    EXPECT_EQ(getMediaInfo(dir.write("2.mp3", mp3(v2, v1)))->TagType, kTagID3v2);
    EXPECT_EQ(getMediaInfo(dir.write("3.mp3", mp3({}, {})))->TagType, kTagNone);
}

// Files from other taggers' test suites that once lost their data or gave nonsense.
TEST(MediaFile, OddHeadersOfOtherTaggers) {
    TempDir dir;
    // The extended-header flag set with no extended header: "TIT2" follows the tag header.
    for (const int version : {3, 4}) {
        // For both 2.3 and 2.4 the 0x40 flag byte is passed to id3v2Tag while the body starts
        // directly with frames, and the reader must still find TIT2 and TPE1.
        const std::string body = id3v2Frame(version, "TIT2", legacyText("Title")) +
                                 id3v2Frame(version, "TPE1", legacyText("Artist"));
        const auto info = getMediaInfo(dir.write("flag" + std::to_string(version) + ".mp3",
                                                 mp3(id3v2Tag(version, body, 16, 0x40), "")));
        ASSERT_TRUE(info) << version;
        EXPECT_EQ(info->Title, "Title") << version;
        EXPECT_EQ(info->Artist, "Artist") << version;
    }
    // A real extended header (2.3: 6 bytes after the size) is still skipped.
    const std::string ext = be32(6) + std::string(6, '\0');
    const auto withExt = getMediaInfo(
        dir.write("ext.mp3",
                  mp3(id3v2Tag(3, ext + id3v2Frame(3, "TIT2", legacyText("Kept")), 16, 0x40), "")));
    ASSERT_TRUE(withExt);
    EXPECT_EQ(withExt->Title, "Kept");

    // A Monkey's Audio sample rate of 2^31 or more is no stream.
    MonkeySpec monkey;
    monkey.totalFrames = 2;
    monkey.finalFrameBlocks = 1000;
    monkey.audioBytes = 2000;
    // Both rates have the top bit set, so getMediaInfo returns no record for either.
    for (const std::uint32_t rate : {0x80000000u, 0xA2FF0001u}) {
        monkey.sampleRate = rate;
        EXPECT_FALSE(getMediaInfo(dir.write("rate.ape", monkeyStream(monkey)))) << rate;
    }

    // RF64: the RIFF size is 0xFFFFFFFF; the file's size is what it holds.
    WavSpec rf64;
    // riffSizeField overrides the size written in the RIFF header; FileSize must still equal
    // wav.size(), the bytes actually on disk.
    rf64.dataBytes = 9636;
    rf64.riffSizeField = 0xFFFFFFFFu;
    const std::string wav = wavFile(rf64);
    const auto info = getMediaInfo(dir.write("rf64.wav", wav));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->FileSize, static_cast<std::int32_t>(wav.size()));
}
