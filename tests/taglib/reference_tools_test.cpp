// Stream facts and tags checked against independent readers: files made by real encoders
// (ffmpeg, LAME) compared with what ffprobe and mutagen read from them. Skipped where the tools
// are not installed.
#include "taglib/ferrolux.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace velmora;

namespace {

// Runs a shell command; its standard output, or nothing when it failed.
std::optional<std::string> run(const std::string& command) {
    // Standard error is thrown away, and any non-zero status from pclose yields nothing, so the
    // output of a failed command is lost.
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[4096];
    // fread returns 0 at the end of the output or on an error, which ends the loop.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    if (::pclose(p) != 0) return std::nullopt;
    return out;
}

// Looks up each tool with the shell's command -v, which fails when the name is not found; the
// first missing tool ends the check.
bool haveTools(std::initializer_list<const char*> tools) {
    for (const char* t : tools)
        if (!run(std::string("command -v ") + t)) return false;
    return true;
}

// Single quotes make the shell take spaces and most special characters in the path literally.
std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

// A 3-second tone of that rate and channel count as a WAV file (made once per rate and count).
std::string toneFile(const test::TempDir& dir, int rate, int channels) {
    const std::string path =
        dir.file("tone_" + std::to_string(rate) + "_" + std::to_string(channels) + ".wav");
    if (!std::filesystem::exists(path))
        run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=3:sample_rate=" +
            std::to_string(rate) + " -ac " + std::to_string(channels) + " " + quoted(path));
    return path;
}

// Any field that ffprobe did not print stays at zero.
struct Reference {
    double seconds = 0;
    int sampleRate = 0;
    int channels = 0;
};

std::optional<Reference> ffprobe(const std::string& path) {
    // The default writer without wrappers prints plain key=value lines for the first audio
    // stream's rate and channels and for the container's duration.
    const auto out = run("ffprobe -v error -select_streams a:0 -show_entries "
                         "stream=sample_rate,channels:format=duration -of default=nw=1 " +
                         quoted(path));
    if (!out) return std::nullopt;
    Reference r;
    std::istringstream lines(*out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        // Lines without '=' are skipped; atof and atoi give 0 for values such as "N/A".
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "duration") r.seconds = std::atof(value.c_str());
        if (key == "sample_rate") r.sampleRate = std::atoi(value.c_str());
        if (key == "channels") r.channels = std::atoi(value.c_str());
    }
    return r;
}

// One encoder run: tool picks the command form below, options are passed into it unchanged, and
// extension selects the container.
struct Encoding {
    const char* tool; // "ffmpeg" or "lame"
    int rate;
    int channels;
    const char* options;
    const char* extension;
};

// Constant, average and variable bit rates at every sampling rate, mono and stereo; LAME's -t
// writes no Info header, so the bit rate must come from the frames.
const Encoding kEncodings[] = {
    {"ffmpeg", 8000, 1, "-c:a libmp3lame -b:a 8k", "mp3"},
    {"ffmpeg", 8000, 2, "-c:a libmp3lame -b:a 32k", "mp3"},
    {"ffmpeg", 11025, 1, "-c:a libmp3lame -b:a 16k", "mp3"},
    {"ffmpeg", 11025, 2, "-c:a libmp3lame -b:a 128k", "mp3"},
    {"ffmpeg", 12000, 2, "-c:a libmp3lame -b:a 64k", "mp3"},
    {"ffmpeg", 16000, 1, "-c:a libmp3lame -b:a 24k", "mp3"},
    {"ffmpeg", 16000, 2, "-c:a libmp3lame -b:a 160k", "mp3"},
    {"ffmpeg", 22050, 2, "-c:a libmp3lame -b:a 128k", "mp3"},
    {"ffmpeg", 24000, 1, "-c:a libmp3lame -b:a 64k", "mp3"},
    {"ffmpeg", 32000, 2, "-c:a libmp3lame -b:a 32k", "mp3"},
    {"ffmpeg", 32000, 1, "-c:a libmp3lame -b:a 256k", "mp3"},
    {"ffmpeg", 44100, 2, "-c:a libmp3lame -b:a 128k", "mp3"},
    {"ffmpeg", 44100, 1, "-c:a libmp3lame -b:a 320k", "mp3"},
    {"ffmpeg", 48000, 2, "-c:a libmp3lame -b:a 320k", "mp3"},
    {"ffmpeg", 48000, 2, "-c:a libmp3lame -b:a 56k", "mp3"},
    {"ffmpeg", 8000, 1, "-c:a libmp3lame -q:a 5", "mp3"},
    {"ffmpeg", 22050, 2, "-c:a libmp3lame -q:a 2", "mp3"},
    {"ffmpeg", 44100, 2, "-c:a libmp3lame -q:a 0", "mp3"},
    {"ffmpeg", 48000, 1, "-c:a libmp3lame -q:a 7", "mp3"},
    {"ffmpeg", 16000, 2, "-c:a libmp3lame -abr 1 -b:a 48k", "mp3"},
    {"ffmpeg", 44100, 2, "-c:a libmp3lame -abr 1 -b:a 192k", "mp3"},
    {"lame", 8000, 1, "-b 8", "mp3"},
    {"lame", 11025, 2, "-b 32", "mp3"},
    {"lame", 22050, 2, "-b 64", "mp3"},
    {"lame", 44100, 2, "-b 320", "mp3"},
    {"lame", 48000, 1, "-b 96", "mp3"},
    {"lame", 8000, 1, "-V 9", "mp3"},
    {"lame", 16000, 2, "-V 5", "mp3"},
    {"lame", 32000, 2, "-V 2", "mp3"},
    {"lame", 44100, 2, "-V 0", "mp3"},
    {"lame", 48000, 2, "-V 6", "mp3"},
    {"lame", 12000, 1, "--abr 24", "mp3"},
    {"lame", 44100, 2, "--abr 160", "mp3"},
    {"lame", 44100, 2, "-b 128 -t", "mp3"},
    {"lame", 22050, 1, "-b 48 -t", "mp3"},
    {"ffmpeg", 44100, 2, "-c:a wmav1 -b:a 128k", "wma"},
    {"ffmpeg", 22050, 1, "-c:a wmav1 -b:a 32k", "wma"},
    {"ffmpeg", 44100, 2, "-c:a wmav2 -b:a 192k", "wma"},
    {"ffmpeg", 16000, 1, "-c:a wmav2 -b:a 24k", "wma"},
    {"ffmpeg", 48000, 2, "-c:a wmav2 -b:a 64k", "wma"},
};

} // namespace

TEST(ReferenceTools, StreamFactsOfEncoderOutputsAgreeWithFfprobe) {
    if (!haveTools({"ffmpeg", "ffprobe", "lame"}))
        GTEST_SKIP() << "ffmpeg, ffprobe or lame missing";
    test::TempDir dir;
    std::size_t agreeing = 0, total = 0;
    for (std::size_t i = 0; i < std::size(kEncodings); ++i) {
        const Encoding& e = kEncodings[i];
        // The index prefix keeps names apart when tool, rate and channels repeat; entries 13 and
        // 14, for example, both give 48000 Hz stereo MP3 from ffmpeg.
        const std::string name = std::to_string(i) + "_" + e.tool + "_" + std::to_string(e.rate) +
                                 "_" + std::to_string(e.channels) + "." + e.extension;
        SCOPED_TRACE(name + " (" + e.options + ")");
        // Every encoding at a given rate and channel count starts from the same tone.
        const std::string tone = toneFile(dir, e.rate, e.channels);
        const std::string path = dir.file(name);
        const std::string command =
            std::string(e.tool) == "lame"
                ? "lame --quiet " + std::string(e.options) + " " + quoted(tone) + " " + quoted(path)
                : "ffmpeg -v error -y -i " + quoted(tone) + " " + e.options + " " + quoted(path);
        // A failed encode stops the whole test, not just this entry.
        ASSERT_TRUE(run(command)) << command;
        const auto ref = ffprobe(path);
        ASSERT_TRUE(ref);
        const auto info = getMediaInfo(path);
        ASSERT_TRUE(info);
        ++total;
        EXPECT_EQ(info->SampleRate, ref->sampleRate);
        // The channel mode is text, so only mono against not mono is compared.
        EXPECT_EQ(info->ChannelMode == "Mono", ref->channels == 1) << info->ChannelMode;
        // TimeLength is in milliseconds.
        const double seconds = info->TimeLength / 1000.0;
        // For the 3-second tones, 1% is about 0.03 s, so the 50 ms floor is the tolerance that
        // applies.
        const double tolerance = std::max(0.05, ref->seconds * 0.01);
        if (std::abs(seconds - ref->seconds) <= tolerance)
            ++agreeing;
        else
            ADD_FAILURE() << "length " << seconds << " s, ffprobe " << ref->seconds << " s";
    }
    // At least 99% within the tolerance (each miss is reported above).
    EXPECT_GE(agreeing * 100, total * 99);
}

TEST(ReferenceTools, ChineseID3v2TextsReadRightInFfprobeAndMutagen) {
    // Checks python3 by its full path, the same interpreter the mutagen import test and the script
    // below run.
    if (!haveTools({"ffmpeg", "ffprobe", "/usr/bin/python3"}) ||
        !run("/usr/bin/python3 -c 'import mutagen'"))
        GTEST_SKIP() << "ffmpeg, ffprobe or mutagen missing";
    test::TempDir dir;
    const std::string path = dir.file("song.mp3");
    ASSERT_TRUE(
        run("ffmpeg -v error -y -f lavfi -i sine=duration=1 -c:a libmp3lame " + quoted(path)));
    TID3V2Taglib tag;
    tag.Valid = true;
    tag.Title = "七里香";
    tag.Artist = "周杰伦";
    tag.AlbumArtist = "群星";
    tag.Comment = "中文评论";
    tag.Track = "5/12";
    tag.Disc = "1/2";
    // The texts are written as UTF-16, so both readers must decode non-ASCII frames; the code page
    // argument is passed through as given.
    ASSERT_TRUE(saveID3V2ToFile(path, tag, 936, Id3v2TextEncoding::Utf16));

    // ffprobe prints each container tag as a "TAG:name=value" line, and each expected line is
    // searched for regardless of order.
    const auto probe = run("ffprobe -v error -show_entries format_tags=title,artist,album_artist,"
                           "track,disc -of default=nw=1 " +
                           quoted(path));
    ASSERT_TRUE(probe);
    for (const char* line : {"TAG:title=七里香", "TAG:artist=周杰伦", "TAG:album_artist=群星",
                             "TAG:track=5/12", "TAG:disc=1/2"})
        EXPECT_NE(probe->find(line), std::string::npos) << line << " in\n" << *probe;

    // The script prints the five text frames joined by '|' on one line, then the first comment
    // frame's text on the next.
    const auto mutagen = run("/usr/bin/python3 -c \"import mutagen.id3, sys; t = "
                             "mutagen.id3.ID3(sys.argv[1]); print('|'.join(str(t[k]) for k in "
                             "('TIT2', 'TPE1', 'TPE2', 'TRCK', 'TPOS'))); "
                             "print(t.getall('COMM')[0].text[0])\" " +
                             quoted(path));
    ASSERT_TRUE(mutagen);
    // Both print calls end in a newline, hence the two newlines in the expected text.
    EXPECT_EQ(*mutagen, "七里香|周杰伦|群星|5/12|1/2\n中文评论\n");
}
