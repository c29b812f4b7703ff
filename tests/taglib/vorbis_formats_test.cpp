// FLAC, Ogg Vorbis, Ogg FLAC and Opus files made by the encoders the setup installs, read by our
// readers and checked against mutagen and ffprobe; saves checked the same way, with the decoded
// samples, the pictures and every other comment compared before and after.
#include "taglib/ferrolux.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

using namespace velmora;
using namespace velmora::test;

namespace {

// Output of a shell command (stderr joined), and its exit status.
std::string run(const std::string& command, int* status = nullptr) {
    // Standard error is merged in so that failure messages show it. status receives the exit code,
    // or -1 when the command did not exit normally, and is left untouched if the pipe could not be
    // opened.
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    const int rc = ::pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Debian's Python, which has python3-mutagen (a python3 earlier on the PATH may not).
constexpr const char* kPython = "/usr/bin/python3";

// Checked once per process and cached in a function-local static: every encoder and checker must
// be found by command -v, and the Python must import mutagen.
bool haveTools() {
    static const bool have = [] {
        int rc = 0;
        for (const char* tool :
             {"ffmpeg", "ffprobe", "flac", "metaflac", "opusenc", "oggenc", "ogginfo"}) {
            run(std::string("command -v ") + tool, &rc);
            if (rc != 0) return false;
        }
        run(std::string(kPython) + " -c 'import mutagen'", &rc);
        return rc == 0;
    }();
    return have;
}

// Wraps the text in single quotes for the shell; the Python script below contains none of its own,
// which this quoting needs.
std::string q(const std::string& s) {
    return "'" + s + "'";
}

// What mutagen reads: "length", "rate", "channels" and one line per comment, "NAME=value"
// (names upper case, in order), pictures as "PICTURE=<md5 of data>".
std::map<std::string, std::string> mutagenFacts(const std::string& path,
                                                std::vector<std::string>* comments = nullptr) {
    // The script prints 48000 as the rate when the stream info has no sample_rate, and 0 for a
    // missing bit rate. Newlines in values are escaped so each comment stays on one line, and a
    // file without tags prints no comment lines.
    const std::string script = R"PY(
import sys, hashlib, mutagen, mutagen.flac
f = mutagen.File(sys.argv[1])
print("length=%.4f" % f.info.length)
print("rate=%d" % getattr(f.info, "sample_rate", 48000))
print("bitrate=%d" % (getattr(f.info, "bitrate", 0) or 0))
print("channels=%d" % f.info.channels)
for k, v in (f.tags or []):
    print("C:%s=%s" % (k.upper(), v.replace("\n", "\\n")))
for p in getattr(f, "pictures", []):
    print("C:PICTURE=%s" % hashlib.md5(p.data).hexdigest())
)PY";
    std::istringstream lines(run(std::string(kPython) + " -c " + q(script) + " " + q(path)));
    std::map<std::string, std::string> facts;
    // Comment lines keep their order in the vector; facts are stored by key, so a repeated key
    // keeps its last value.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("C:", 0) == 0) {
            if (comments) comments->push_back(line.substr(2));
            continue;
        }
        const auto eq = line.find('=');
        if (eq != std::string::npos) facts[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return facts;
}

// The decoded samples' digest.
std::string decodedMd5(const std::string& path) {
    // Decodes to raw 16-bit samples on standard output and hashes them. The whole md5sum line,
    // including any decoder error text merged in by run, is compared as a string.
    return run("ffmpeg -v error -i " + q(path) + " -map 0:a -f s16le - | md5sum");
}

// A failed stat leaves st zeroed, so the inode returned is then 0.
std::uint64_t inodeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

// Skips the test when the tools are missing; otherwise it makes, in its own folder, a stereo 2.5 s
// tone at 44100 Hz, a mono 1.3 s tone at 22050 Hz and a small PNG picture. The bitexact flag keeps
// the WAV output the same from run to run.
class EncodedFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!haveTools()) GTEST_SKIP() << "the encoders or mutagen are not installed";
        run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=2.5:sample_rate=44100 "
            "-ac 2 -flags +bitexact " +
            q(dir.file("s.wav")));
        run("ffmpeg -v error -y -f lavfi -i sine=frequency=300:duration=1.3:sample_rate=22050 "
            "-ac 1 -flags +bitexact " +
            q(dir.file("m.wav")));
        run("ffmpeg -v error -y -f lavfi -i color=red:s=16x16 -frames:v 1 " + q(dir.file("p.png")));
    }
    // Encodes with a shell command in the test's folder; the file's path.
    std::string make(const std::string& name, const std::string& command) {
        int rc = 0;
        const std::string out = run("cd " + q(dir.path().string()) + " && " + command, &rc);
        EXPECT_EQ(rc, 0) << command << "\n" << out;
        return dir.file(name);
    }
    // Writes two ARTIST comments, which read back joined as "A1; A2". Each call encodes again and
    // overwrites a.flac.
    std::string flacFile() {
        return make("a.flac", "flac -s -f --picture=p.png -T TITLE=Hello -T ARTIST=A1 -T "
                              "ARTIST=A2 -T TRACKNUMBER=3 -T TRACKTOTAL=12 -T DATE=2004-05-06 "
                              "-T REPLAYGAIN_TRACK_GAIN=-3.20 -T MUSICBRAINZ_TRACKID=mb-1 s.wav "
                              "-o a.flac");
    }
    std::string opusFile() {
        return make("c.opus", "opusenc --quiet --picture p.png --title '七里香' --artist 周杰伦 "
                              "--comment TRACKNUMBER=5/9 --comment R128_TRACK_GAIN=-512 "
                              "--comment MUSICBRAINZ_TRACKID=mb-2 s.wav c.opus");
    }
    // The title comes from -t, the track from -N, and the other comments from -c name=value pairs.
    std::string vorbisFile() {
        return make("d.ogg", "oggenc -Q -t Vorbis -a Singer -l Album -N 7 -c "
                             "ALBUMARTIST=Band -c DISCNUMBER=1/2 -c COMMENT=note "
                             "-c REPLAYGAIN_ALBUM_GAIN=-1.0 m.wav -o d.ogg");
    }
    // The same FLAC encoder with --ogg, which puts FLAC inside an Ogg container.
    std::string oggFlacFile() {
        return make("b.oga", "flac -s -f --ogg -T TITLE=OggFlac -T GENRE=Jazz -T "
                             "MUSICBRAINZ_ALBUMID=mb-3 s.wav -o b.oga");
    }
    TempDir dir;
};

// Expected texts for one file; an empty string means the field is absent.
struct ReadCase {
    std::string path;
    std::string title, artist, track, year, albumArtist, disc;
    std::string channelMode;
};

// For each encoded file, compares length, rate, channel mode and bit rate with the reference
// readers, then checks the tag fields both in the Vorbis comment record and in the merged record.
TEST_F(EncodedFiles, StreamFactsAndCommentsAgreeWithTheReferenceReaders) {
    const std::vector<ReadCase> cases = {
        {flacFile(), "Hello", "A1; A2", "3/12", "2004-05-06", "", "", "Stereo"},
        {opusFile(), "七里香", "周杰伦", "5/9", "", "", "", "Stereo"},
        {vorbisFile(), "Vorbis", "Singer", "7", "", "Band", "1/2", "Mono"},
        {oggFlacFile(), "OggFlac", "", "", "", "", "", "Stereo"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.path);
        const auto m = getMediaInfo(c.path);
        ASSERT_TRUE(m);
        const auto ref = mutagenFacts(c.path);
        // Reference length in milliseconds. For these 2.5 s and 1.3 s files, 1% stays under 50 ms,
        // so the 50 ms floor applies.
        const double length = std::stod(ref.at("length")) * 1000.0;
        EXPECT_NEAR(m->TimeLength, length, std::max(50.0, length / 100));
        EXPECT_EQ(m->SampleRate, std::stoi(ref.at("rate")));
        EXPECT_EQ(m->ChannelMode, c.channelMode);
        // FLAC: mutagen's bit rate of the audio bytes; the others: ffprobe's of the whole file.
        const double probed =
            c.path.ends_with(".flac")
                ? std::stod(ref.at("bitrate")) / 1000.0
                : std::stod(run("ffprobe -v error -show_entries format=bit_rate -of csv=p=0 " +
                                q(c.path))) /
                      1000.0;
        EXPECT_NEAR(m->BitRate, probed, probed * 0.05);

        const TVorbisTaglib& v = m->VorbisComment;
        EXPECT_TRUE(v.Valid);
        EXPECT_EQ(v.Title, c.title);
        EXPECT_EQ(v.Artist, c.artist);
        EXPECT_EQ(v.Track, c.track);
        EXPECT_EQ(v.Year, c.year);
        EXPECT_EQ(v.AlbumArtist, c.albumArtist);
        EXPECT_EQ(v.Disc, c.disc);
        EXPECT_EQ(m->TagType, kTagVorbis);
        EXPECT_EQ(m->Title, c.title);
        EXPECT_EQ(m->AlbumArtist, c.albumArtist);
        EXPECT_EQ(m->Disc, c.disc);
        // The merged record's Track is the number before '/', or "0" when there is none: "3/12"
        // gives "3", and an empty track gives "0".
        EXPECT_EQ(m->Track, c.track.empty() ? "0" : c.track.substr(0, c.track.find('/')));
        EXPECT_EQ(m->Year, c.year);
    }
}

TEST_F(EncodedFiles, OpusLengthLeavesOutThePreSkip) {
    const std::string path = opusFile();
    const auto m = getMediaInfo(path);
    ASSERT_TRUE(m);
    // The input tone was 44100 Hz, yet the rate reported for Opus is 48000.
    EXPECT_EQ(m->SampleRate, 48000);
    EXPECT_NEAR(m->TimeLength, 2500, 5); // 2.5 s of input, the encoder's delay not counted
}

TEST_F(EncodedFiles, ManyChannelsAndAnID3v2TagInFrontOfTheStream) {
    const std::string six = make("six.flac", "ffmpeg -v error -y -f lavfi -i "
                                             "sine=duration=1:sample_rate=48000 -ac 6 six.flac");
    const auto m6 = getMediaInfo(six);
    ASSERT_TRUE(m6);
    // Six channels are named by their count.
    EXPECT_EQ(m6->ChannelMode, "6 channels");
    EXPECT_EQ(m6->SampleRate, 48000);

    // ID3v2 in front: read (its fields fill what the comment lacks) and kept by a save.
    const std::string flac = flacFile();
    // Builds an ID3v2.3 frame: a four-character ID, the body size as four big-endian bytes, two
    // zero flag bytes, then a zero encoding byte and the text. "From ID3" gives a 9-byte body and
    // size bytes 00 00 00 09.
    auto frame = [](const std::string& id, const std::string& text) {
        const std::string body = std::string(1, '\0') + text;
        std::string f = id;
        for (int i = 3; i >= 0; --i)
            f.push_back(static_cast<char>((body.size() >> (8 * i)) & 0xFF));
        return f + std::string(2, '\0') + body;
    };
    const std::string frames = frame("TIT2", "From ID3") + frame("TALB", "ID3 Album");
    // Tag header: "ID3", version 3.0, no flags, then the frames' size in four 7-bit bytes. The two
    // frames take 19 + 20 = 39 bytes, written as 00 00 00 27.
    std::string id3 = std::string("ID3\x03\0\0", 6);
    for (int i = 3; i >= 0; --i)
        id3.push_back(static_cast<char>((frames.size() >> (7 * i)) & 0x7F));
    id3 += frames;
    const std::string tagged = dir.write("front.flac", id3 + readFile(flac));
    const auto m = getMediaInfo(tagged);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->ID3v2.Valid);
    EXPECT_EQ(m->Title, "Hello");     // the comment first
    EXPECT_EQ(m->Album, "ID3 Album"); // then the ID3v2 tag
    // The length matches the untagged file, so the leading tag is not counted as audio.
    EXPECT_NEAR(m->TimeLength, 2500, 1);

    TVorbisTaglib v = m->VorbisComment;
    v.Title = "Changed";
    ASSERT_TRUE(saveVorbisToFile(tagged, v));
    const std::string after = readFile(tagged);
    // The save keeps the leading tag byte for byte, and the decoded samples stay the same as in
    // the untagged file.
    EXPECT_EQ(after.substr(0, id3.size()), id3);
    EXPECT_EQ(getMediaInfo(tagged)->VorbisComment.Title, "Changed");
    EXPECT_EQ(decodedMd5(tagged), decodedMd5(flac));
}

// One save to check against mutagen's view of the file.
struct WriteCase {
    const char* name;
    TVorbisTaglib tag;
    // Comment lines mutagen must read after the save (others unchanged from before).
    std::vector<std::string> expectSet;
    std::vector<std::string> expectGone; // names that must be gone
};

TEST_F(EncodedFiles, SavesChangeOnlyTheAskedFieldsAndKeepEverythingElse) {
    const std::string bigComment(70000, 'x'); // past the padding and over a page
    // All four encoded files go through the same three cases, each built from the record read from
    // that file.
    for (const std::string& original : {flacFile(), opusFile(), vorbisFile(), oggFlacFile()}) {
        const auto read = getMediaInfo(original);
        ASSERT_TRUE(read);
        const TVorbisTaglib base = read->VorbisComment;
        std::vector<WriteCase> cases;
        {
            TVorbisTaglib t = base;
            t.Title = "晴天";
            t.Track = "4/10";
            t.AlbumArtist = "周杰伦";
            // A "4/10" track is written as separate TRACKNUMBER and TRACKTOTAL comments.
            cases.push_back({"small",
                             t,
                             {"TITLE=晴天", "TRACKNUMBER=4", "TRACKTOTAL=10", "ALBUMARTIST=周杰伦"},
                             {}});
        }
        {
            TVorbisTaglib t = base;
            t.Comment = bigComment;
            t.Disc = "2";
            // A disc without a total must remove any DISCTOTAL left over from before.
            cases.push_back({"grows", t, {"COMMENT=" + bigComment, "DISCNUMBER=2"}, {"DISCTOTAL"}});
        }
        {
            TVorbisTaglib t = base;
            // An invalid record removes every standard field listed as gone.
            t.Valid = false;
            cases.push_back(
                {"removed",
                 t,
                 {},
                 {"TITLE", "ARTIST", "ALBUM", "TRACKNUMBER", "TRACKTOTAL", "DATE", "ALBUMARTIST",
                  "DISCNUMBER", "DISCTOTAL", "COMMENT", "GENRE", "COMPOSER"}});
        }
        for (const WriteCase& c : cases) {
            SCOPED_TRACE(original + " " + c.name);
            // Each case works on a fresh copy named after the case and the original, so no case
            // sees another case's save.
            const std::string path = dir.file(std::string("w_") + c.name + "_" +
                                              original.substr(original.rfind('/') + 1));
            writeFile(path, readFile(original));
            std::vector<std::string> before, after;
            mutagenFacts(path, &before);
            const std::string samples = decodedMd5(path);
            const Result r = saveVorbisToFile(path, c.tag);
            ASSERT_TRUE(r) << r.error;
            const auto facts = mutagenFacts(path, &after);
            EXPECT_EQ(decodedMd5(path), samples);
            // Every comment that is not one of the changed fields is still there, in order.
            auto changedName = [&](const std::string& line) {
                const std::string name = line.substr(0, line.find('='));
                for (const std::string& s : c.expectSet)
                    if (s.substr(0, s.find('=')) == name) return true;
                for (const std::string& g : c.expectGone)
                    if (g == name) return true;
                return false;
            };
            std::vector<std::string> keptBefore, keptAfter;
            for (const auto& l : before)
                if (!changedName(l)) keptBefore.push_back(l);
            for (const auto& l : after)
                if (!changedName(l)) keptAfter.push_back(l);
            EXPECT_EQ(keptAfter, keptBefore);
            for (const std::string& s : c.expectSet)
                EXPECT_NE(std::find(after.begin(), after.end(), s), after.end()) << s.substr(0, 40);
            for (const std::string& g : c.expectGone)
                for (const std::string& l : after)
                    EXPECT_NE(l.substr(0, l.find('=')), g);
            // Our reader reads back what was written.
            const auto back = getMediaInfo(path);
            ASSERT_TRUE(back);
            if (c.tag.Valid) {
                EXPECT_EQ(back->VorbisComment, c.tag);
            } else {
                // A removed tag reads back with empty fields.
                EXPECT_EQ(back->VorbisComment.Title, "");
                EXPECT_EQ(back->VorbisComment.Artist, "");
            }
            // The containers' own checkers find nothing wrong.
            if (path.ends_with(".flac") || path.ends_with(".oga")) {
                int rc = 0;
                const std::string out = run(std::string("flac -s -t ") +
                                                (path.ends_with(".oga") ? "--ogg " : "") + q(path),
                                            &rc);
                EXPECT_EQ(rc, 0) << out;
            } else {
                const std::string out = run("ogginfo " + q(path));
                EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
                EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
            }
            // A length line means mutagen could still open the saved file.
            EXPECT_TRUE(facts.count("length"));
        }
    }
}

TEST_F(EncodedFiles, FlacReusesPaddingAndRewritesOnlyWhenTheBlockDoesNotFit) {
    const std::string path = flacFile();
    const auto size = readFile(path).size();
    const auto inode = inodeOf(path);
    TVorbisTaglib t = getMediaInfo(path)->VorbisComment;
    // A longer title that still fits in the encoder's padding.
    t.Title = "A longer title than before, still well inside the padding";
    ASSERT_TRUE(saveVorbisToFile(path, t));
    EXPECT_EQ(readFile(path).size(), size); // written where it was
    // The inode is unchanged, so the save wrote into the existing file.
    EXPECT_EQ(inodeOf(path), inode);
    t.Comment = std::string(20000, 'c'); // more than the 8 KiB of padding
    ASSERT_TRUE(saveVorbisToFile(path, t));
    // The comment outgrows the padding, so the file grows by more than the excess of 20000 - 8192
    // bytes.
    EXPECT_GT(readFile(path).size(), size + 20000 - 8192);
    EXPECT_NE(inodeOf(path), inode); // a new file put in place
    EXPECT_EQ(getMediaInfo(path)->VorbisComment, t);
    // Saving the same record again changes nothing.
    const std::string now = readFile(path);
    ASSERT_TRUE(saveVorbisToFile(path, t));
    EXPECT_EQ(readFile(path), now);
}

TEST_F(EncodedFiles, WritersRefuseContainersTheyDoNotKnow) {
    TVorbisTaglib t;
    t.Valid = true;
    t.Title = "x";
    const std::string wav = dir.file("s.wav");
    const std::string before = readFile(wav);
    // Covers the WAV file itself, WAV bytes under FLAC, Ogg and Opus names, and an empty FLAC
    // file: every save must be refused and leave the bytes as they were.
    for (const std::string name : {"s.wav", "fake.flac", "fake.ogg", "fake.opus", "empty.flac"}) {
        SCOPED_TRACE(name);
        const std::string path = name == std::string("s.wav")        ? wav
                                 : name == std::string("empty.flac") ? dir.write(name, "")
                                                                     : dir.write(name, before);
        const std::string bytes = readFile(path);
        EXPECT_FALSE(saveVorbisToFile(path, t));
        EXPECT_EQ(readFile(path), bytes);
    }
    // A FLAC file cut inside its metadata.
    const std::string flac = readFile(flacFile());
    // Two hundred bytes end inside the metadata blocks; the save must be refused and the cut bytes
    // kept.
    const std::string cut = dir.write("cut.flac", flac.substr(0, 200));
    EXPECT_FALSE(saveVorbisToFile(cut, t));
    EXPECT_EQ(readFile(cut), flac.substr(0, 200));
    TMP4Taglib m4;
    m4.Valid = true;
    // The MP4 writer refuses a FLAC file.
    EXPECT_FALSE(saveMP4ToFile(flacFile(), m4));
}

} // namespace
