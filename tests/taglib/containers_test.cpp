// AIFF, DSF and WavPack: stream facts and tags checked against mutagen and ffprobe, the ID3v2
// tag written where each container keeps it, and tags refused where a container keeps none.
#include "external_tools.h"
#include "taglib/ferrolux.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace velmora;
using namespace velmora::test;

namespace {

// These tests skip unless ffmpeg is on the path and python sits at this fixed location.
bool haveTools() {
    return haveProgram("ffmpeg") && std::filesystem::exists("/usr/bin/python3");
}

// A tone of `seconds` made by ffmpeg with `options`.
std::string makeTone(const TempDir& dir, const std::string& name, const std::string& options,
                     double seconds = 2.0) {
    // Returns an empty path when ffmpeg fails, and each caller asserts against that.
    const std::string path = dir.file(name);
    if (!ffmpeg("-f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) + " " +
                options + " " + shellQuote(path)))
        return {};
    return path;
}

// Runs a python snippet with mutagen on `path` (sys.argv[1]).
bool mutagenDo(const std::string& path, const std::string& script) {
    bool ok = false;
    // Output is discarded; success is what runCommand reports through ok.
    runCommand("/usr/bin/python3 -c " + shellQuote("import sys\n" + script) + " " +
                   shellQuote(path) + " >/dev/null 2>&1",
               &ok);
    return ok;
}

// Adds an ID3v2 tag with mutagen: a title and two frames we never write (a user text and a
// picture), which a save must keep.
const char kAddID3[] = R"PY(
import mutagen
from mutagen.id3 import TIT2, TPE1, TXXX, APIC
f = mutagen.File(sys.argv[1])
if f.tags is None: f.add_tags()
f.tags.add(TIT2(encoding=3, text="Old title"))
f.tags.add(TPE1(encoding=3, text="Old artist"))
f.tags.add(TXXX(encoding=3, desc="MusicBrainz Album Id", text="abc-123"))
import base64
png = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==")
f.tags.add(APIC(encoding=3, mime="image/png", type=3, desc="", data=png))
f.save()
)PY";

// A missing key reads as an empty string, so a frame absent on both sides compares equal.
std::string value(const std::map<std::string, std::string>& m, const std::string& key) {
    const auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
}

// ASSERT_FALSE in a void helper returns early when the reference read gave nothing.
void expectStreamLike(const std::map<std::string, std::string>& ref, const TMediaInfo& info,
                      const char* mode) {
    ASSERT_FALSE(ref.empty());
    const double length = std::stod(ref.at("length"));
    // The tolerance is the larger of 50 ms and 1%: 0.05 s for a 2-second tone, 0.1 s for 10
    // seconds. TimeLength is in milliseconds.
    EXPECT_NEAR(info.TimeLength / 1000.0, length, std::max(0.05, length * 0.01));
    EXPECT_EQ(info.SampleRate, std::stoi(ref.at("sample_rate")));
    EXPECT_EQ(info.ChannelMode, mode);
}

// A DSF file by the format's own layout (ffmpeg reads DSF but does not write it): DSD64,
// `channels` channels of `blocks` blocks of 4096 bytes each.
std::string dsfBytes(std::uint32_t channels, std::uint32_t blocks) {
    // Appends the low n bytes of v, low byte first.
    auto le = [](std::string& s, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // 2 channels of 40 blocks give 4096 * 2 * 40 = 327680 audio bytes.
    const std::uint64_t data = 4096ull * channels * blocks;
    std::string f = "DSD ";
    // The DSD chunk holds its own 28-byte size, then a total of that chunk, the 52-byte fmt chunk,
    // the 12-byte data header and the audio, then a zero tag pointer.
    le(f, 28, 8);
    le(f, 28 + 52 + 12 + data, 8);
    le(f, 0, 8);
    f += "fmt ";
    le(f, 52, 8);
    le(f, 1, 4);                     // format version
    le(f, 0, 4);                     // DSD raw
    // Mono gives 1, and any other channel count gives 2.
    le(f, channels == 1 ? 1 : 2, 4); // channel type
    le(f, channels, 4);
    le(f, 2822400, 4);
    le(f, 1, 4);                    // bits per sample
    // At one bit per sample, a 4096-byte block holds 32768 samples per channel, so 40 blocks give
    // 1310720.
    le(f, 4096ull * 8 * blocks, 8); // samples per channel
    // Block size per channel, followed by a zero field.
    le(f, 4096, 4);
    le(f, 0, 4);
    f += "data";
    le(f, 12 + data, 8);
    for (std::uint64_t i = 0; i < data; ++i)
        f.push_back(static_cast<char>(i % 7 == 0 ? 0x96 : 0x69));
    return f;
}

} // namespace

TEST(AIFFFile, ReadAgreesWithMutagen) {
    if (!haveTools()) GTEST_SKIP() << "ffmpeg or mutagen missing";
    struct Case {
        const char* name;
        const char* file;
        std::string options;
        const char* mode;
        const char* title;
    };
    // The cases cover an ID3 chunk written by ffmpeg, 24-bit mono without a tag, and little-endian
    // AIFF-C with six channels, reported as "6 channels".
    const Case cases[] = {
        {"16-bit stereo with an ID3 chunk", "a.aiff",
         "-ac 2 -c:a pcm_s16be -write_id3v2 1 -metadata title=七里香 -metadata artist=周杰伦",
         "Stereo", "七里香"},
        {"24-bit mono 48 kHz, no tag", "b.aif", "-ac 1 -ar 48000 -c:a pcm_s24be", "Mono", ""},
        {"AIFF-C little-endian, six channels", "c.aifc", "-ac 6 -ar 22050 -c:a pcm_s16le",
         "6 channels", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = makeTone(dir, c.file, c.options);
        ASSERT_FALSE(path.empty());
        const auto ref = mutagenRead(path);
        const auto info = getMediaInfo(path);
        ASSERT_TRUE(info);
        expectStreamLike(ref, *info, c.mode);
        // Bit rates in kbit/s agree within 1.
        EXPECT_NEAR(info->BitRate, std::stod(ref.at("bitrate")) / 1000.0, 1.0);
        EXPECT_EQ(info->Title, c.title);
        EXPECT_EQ(info->ID3v2.Title, value(ref, "TIT2"));
        EXPECT_EQ(info->ID3v2.Artist, value(ref, "TPE1"));
    }
}

TEST(DSFFile, ReadAgreesWithMutagen) {
    if (!haveTools()) GTEST_SKIP() << "ffmpeg or mutagen missing";
    TempDir dir;
    const std::string stereo = dir.write("s.dsf", dsfBytes(2, 40));
    const std::string mono = dir.write("m.dsf", dsfBytes(1, 20));
    // Only the stereo file gets mutagen's tag; the mono file stays untagged, so its TIT2 is empty
    // on both sides.
    ASSERT_TRUE(mutagenDo(stereo, kAddID3));
    for (const auto& [path, mode] : {std::pair{stereo, "Stereo"}, std::pair{mono, "Mono"}}) {
        SCOPED_TRACE(path);
        const auto ref = mutagenRead(path);
        const auto info = getMediaInfo(path);
        ASSERT_TRUE(info);
        expectStreamLike(ref, *info, mode);
        EXPECT_EQ(info->ID3v2.Title, value(ref, "TIT2"));
        EXPECT_FALSE(decodedMd5(path).empty()) << "ffmpeg cannot decode the test file";
    }
    // The ID3v2 title inside the DSF also fills the general Title.
    EXPECT_EQ(getMediaInfo(stereo)->Title, "Old title");
}

TEST(ID3v2InContainers, WrittenWhereTheContainerKeepsIt) {
    if (!haveTools()) GTEST_SKIP() << "ffmpeg or mutagen missing";
    TID3V2Taglib tag;
    tag.Valid = true;
    tag.Title = "New title";
    tag.Artist = "New artist";
    tag.Album = std::string(5001, 'a'); // an odd size that outgrows the old tag
    tag.Track = "4";
    struct Case {
        const char* name;
        std::string file;
        std::string ffmpegOptions; // empty: a DSF file made by hand
        bool mutagenTag;           // the tag (with frames we keep) added by mutagen first
    };
    const Case cases[] = {
        {"AIFF without a tag chunk", "a.aiff", "-c:a pcm_s16be", false},
        {"AIFF with mutagen's chunk", "b.aiff", "-c:a pcm_s16be", true},
        {"AIFF-C with ffmpeg's chunk", "c.aifc", "-c:a pcm_s16le -write_id3v2 1 -metadata title=x",
         false},
        {"DSF without a tag", "d.dsf", "", false},
        {"DSF with mutagen's tag", "e.dsf", "", true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty ffmpeg options select the hand-made DSF; the other cases are 1-second tones.
        const std::string path = c.ffmpegOptions.empty()
                                     ? dir.write(c.file, dsfBytes(2, 30))
                                     : makeTone(dir, c.file, c.ffmpegOptions, 1.0);
        ASSERT_FALSE(path.empty());
        if (c.mutagenTag) {
            ASSERT_TRUE(mutagenDo(path, kAddID3));
        }
        // Checksum of the decoded audio, compared after each save to show the samples were not
        // touched.
        const std::string samples = decodedMd5(path);
        ASSERT_FALSE(samples.empty());
        const auto before = mutagenRead(path);

        ASSERT_TRUE(saveID3V2ToFile(path, tag));
        const std::string bytes = readFile(path);
        // The tag goes inside the container, never in front of it.
        EXPECT_NE(bytes.substr(0, 3), "ID3");
        EXPECT_EQ(decodedMd5(path), samples);
        auto after = mutagenRead(path);
        EXPECT_EQ(value(after, "TIT2"), tag.Title);
        EXPECT_EQ(value(after, "TPE1"), tag.Artist);
        EXPECT_EQ(value(after, "TALB"), tag.Album);
        EXPECT_EQ(value(after, "TRCK"), tag.Track);
        // Frames the record does not cover survive the save; without mutagen's tag, both sides are
        // empty or zero.
        EXPECT_EQ(value(after, "TXXX:MusicBrainz Album Id"),
                  value(before, "TXXX:MusicBrainz Album Id"));
        EXPECT_EQ(after.count("APIC:"), before.count("APIC:"));
        if (c.file.ends_with(".dsf")) {
            // the DSD chunk states the file's size and where the tag starts
            std::uint64_t declared = 0, pointer = 0;
            // Bytes 12 to 19 and 20 to 27 are read little-endian, built up from the highest byte
            // down.
            for (int i = 7; i >= 0; --i) {
                declared = declared << 8 | static_cast<unsigned char>(bytes[12 + i]);
                pointer = pointer << 8 | static_cast<unsigned char>(bytes[20 + i]);
            }
            EXPECT_EQ(declared, bytes.size());
            EXPECT_EQ(bytes.substr(pointer, 3), "ID3");
        } else {
            // FORM's size covers the file, and the chunk walk ends exactly there
            const std::uint32_t form = (static_cast<unsigned char>(bytes[4]) << 24) |
                                       (static_cast<unsigned char>(bytes[5]) << 16) |
                                       (static_cast<unsigned char>(bytes[6]) << 8) |
                                       static_cast<unsigned char>(bytes[7]);
            EXPECT_EQ(form + 8ull, bytes.size());
        }
        const auto info = getMediaInfo(path);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->Title, tag.Title);

        // Removal takes the tag out and nothing else.
        TID3V2Taglib none;
        // A default record, with Valid unset, removes the tag.
        ASSERT_TRUE(saveID3V2ToFile(path, none));
        EXPECT_EQ(decodedMd5(path), samples);
        after = mutagenRead(path);
        // mutagen still reads the file's stream facts after removal.
        EXPECT_FALSE(after.empty());
        EXPECT_EQ(after.count("TIT2"), 0u);
        EXPECT_FALSE(getMediaInfo(path)->ID3v2.Valid);
    }
}

TEST(TagsInContainers, RefusedWhereTheContainerKeepsNone) {
    if (!haveTools()) GTEST_SKIP() << "ffmpeg or mutagen missing";
    TempDir dir;
    const std::string aiff = makeTone(dir, "a.aiff", "-c:a pcm_s16be", 0.5);
    ASSERT_FALSE(aiff.empty());
    // What an older version wrote: an ID3v2 tag in front of the FORM chunk.
    const std::string tagged = dir.write("t.aiff", std::string("ID3\x03\0\0\0\0\0\x0A", 10) +
                                                       std::string(10, '\0') + readFile(aiff));
    // FLAC, Ogg, WAV, M4A and WavPack files, plus the AIFF with the leading tag. Each one must
    // refuse an ID3v2 save with an error saying the file was not changed.
    const std::string files[] = {
        makeTone(dir, "f.flac", "-c:a flac", 0.5),
        makeTone(dir, "o.ogg", "-c:a libvorbis", 0.5),
        makeTone(dir, "w.wav", "-c:a pcm_s16le", 0.5),
        makeTone(dir, "m.m4a", "-c:a aac", 0.5),
        makeTone(dir, "v.wv", "-c:a wavpack", 0.5),
        tagged,
    };
    TID3V2Taglib id3;
    id3.Valid = true;
    id3.Title = "x";
    TAPETaglib ape;
    ape.Valid = true;
    ape.Title = "x";
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        ASSERT_FALSE(path.empty());
        const std::string original = readFile(path);
        const Result r = saveID3V2ToFile(path, id3);
        EXPECT_FALSE(r);
        EXPECT_NE(r.error.find("was not changed"), std::string::npos) << r.error;
        // WavPack keeps APE tags, so its APE save is tested in the WavPack test instead.
        if (!path.ends_with(".wv")) {
            EXPECT_FALSE(saveAPETagToFile(path, ape));
        }
        EXPECT_EQ(readFile(path), original);
    }
    // AIFF and DSF keep ID3v2 but no APE tag.
    const std::string dsf = dir.write("d.dsf", dsfBytes(2, 4));
    for (const std::string& path : {aiff, dsf}) {
        const std::string original = readFile(path);
        EXPECT_FALSE(saveAPETagToFile(path, ape));
        EXPECT_EQ(readFile(path), original);
    }
}

TEST(WavPackFile, ReadAgreesWithMutagenAndTheAPETagGoesAtTheEnd) {
    if (!haveTools() || !haveProgram("wavpack"))
        GTEST_SKIP() << "ffmpeg, wavpack or mutagen missing";
    struct Case {
        const char* name;
        std::string wavOptions;
        std::string wavpackOptions;
        const char* mode;
    };
    // Covers 24-bit hybrid lossy mono at 96 kHz, six channels, and 37800 Hz, a rate for which
    // mutagen gives nothing after tagging.
    const Case cases[] = {
        {"16-bit stereo", "-ac 2 -c:a pcm_s16le", "", "Stereo"},
        {"24-bit mono 96 kHz, hybrid lossy", "-ac 1 -ar 96000 -c:a pcm_s24le", "-b256", "Mono"},
        {"six channels", "-ac 6 -c:a pcm_s16le", "", "6 channels"},
        {"a rate outside the table", "-ac 2 -ar 37800 -c:a pcm_s16le", "", "Stereo"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string wav = makeTone(dir, "in.wav", c.wavOptions, 1.5);
        ASSERT_FALSE(wav.empty());
        // Each case writes in.wav and a.wv again, replacing the previous case's files.
        const std::string path = dir.file("a.wv");
        bool ok = false;
        runCommand("wavpack -q -y " + c.wavpackOptions + " " + shellQuote(wav) + " -o " +
                       shellQuote(path) + " 2>&1",
                   &ok);
        ASSERT_TRUE(ok);
        // mutagen gives no bit rate and at most two channels for WavPack: ffprobe is the reference
        const auto ref = ffprobeRead(path);
        ASSERT_FALSE(ref.empty());
        auto info = getMediaInfo(path);
        ASSERT_TRUE(info);
        const double length = std::stod(ref.at("duration"));
        EXPECT_NEAR(info->TimeLength / 1000.0, length, std::max(0.05, length * 0.01));
        EXPECT_EQ(info->SampleRate, std::stoi(ref.at("sample_rate")));
        EXPECT_EQ(info->ChannelMode, c.mode);
        const double kbps = std::stod(ref.at("format_bit_rate")) / 1000.0;
        // The bit rate must be within 2% of ffprobe's overall format bit rate.
        EXPECT_NEAR(info->BitRate, kbps, kbps * 0.02);

        const std::string samples = decodedMd5(path);
        ASSERT_FALSE(samples.empty());
        TAPETaglib tag;
        tag.Valid = true;
        tag.Title = "七里香";
        tag.Artist = "周杰伦";
        tag.Track = "3";
        ASSERT_TRUE(saveAPETagToFile(path, tag));
        const std::string bytes = readFile(path);
        EXPECT_EQ(bytes.substr(0, 4), "wvpk");
        // The APE footer is the last 32 bytes, after the WavPack blocks that start the file.
        EXPECT_EQ(bytes.substr(bytes.size() - 32, 8), "APETAGEX");
        EXPECT_EQ(decodedMd5(path), samples);
        // mutagen refuses a rate outside its table; ffprobe reads the tag there
        const auto after = mutagenRead(path);
        const auto probed = ffprobeRead(path);
        // An empty mutagen result means mutagen refused the file, so ffprobe's format tags are
        // checked instead.
        EXPECT_EQ(after.empty() ? value(probed, "format_TAG:Title") : value(after, "Title"),
                  tag.Title);
        EXPECT_EQ(after.empty() ? value(probed, "format_TAG:Artist") : value(after, "Artist"),
                  tag.Artist);
        info = getMediaInfo(path);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->Title, tag.Title);
        EXPECT_EQ(info->Track, "3");
        // Adding the tag does not change the reported length.
        EXPECT_NEAR(info->TimeLength / 1000.0, length, std::max(0.05, length * 0.01));
    }
}
