// Whole-process timings of larvessa-cli: start-up (probe of one file, list --count on an empty
// library), probe of 2,000 small MP3 files against TagLib's FileRef loop over the same files,
// the reads a probe makes per file, probe of 2,000 MP3s of about 80 KB against the floor of
// reading the bytes their tags need (READ_FLOOR: the first 4 KiB and last 256 bytes of each
// file), and list --count and browse on a 100,000-song library.
//
//   bench_cli CLI FILEREF_LOOP [READ_FLOOR] [--runs N] [--songs N]
#include "bench_util.h"
#include "fixtures_id3.h"
#include "fixtures_mpeg.h"
#include "test_files.h"

#include "core/halvorn.h"
#include "taglib/ferrolux.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

using namespace velmora;
using velmora::bench::nowSeconds;

namespace {

// Holds the two medians that timeProcess produces and show prints, both in milliseconds; wallMs
// includes spawning and reaping the child, cpuMs counts only the child's own user and system time.
struct Timing {
    double wallMs = 0; // median
    double cpuMs = 0;  // median user + system
};

// Runs the program `runs` times with stdout to /dev/null.
Timing timeProcess(const std::vector<std::string>& argv, int runs) {
    // Per-run samples, sorted after the loop so the middle element can be returned as the median.
    std::vector<double> wall, cpu;
    for (int r = 0; r < runs; ++r) {
        // The argument array is rebuilt on every run from pointers into the caller's strings,
        // which outlive the spawn; posix_spawn wants non-const char pointers and a null
        // terminator, hence the const_cast and the trailing nullptr.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Reopens fd 1 in the child on /dev/null, so terminal or pipe output costs stay out of the
        // timing; stderr is left alone, so errors still show.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        // The clock starts before the spawn, so the wall time covers process creation, loading,
        // the work itself and the wait for exit.
        const double start = nowSeconds();
        // posix_spawn does no PATH search, so CLI and FILEREF_LOOP must be given as paths; a
        // failed spawn ends the whole benchmark with exit code 1.
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
            std::fprintf(stderr, "cannot run %s\n", args[0]);
            std::exit(1);
        }
        int status = 0;
        rusage ru{};
        ::wait4(pid, &status, 0, &ru);
        wall.push_back((nowSeconds() - start) * 1000.0);
        // The rusage filled by wait4 is the child's alone; seconds and microseconds are summed
        // separately and scaled, e.g. user 0 s 12000 µs plus system 0 s 3000 µs gives 0 ms plus
        // 15000/1000 = 15 ms.
        cpu.push_back(static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
                      static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // Index size/2 of the sorted samples is the exact median for an odd count (element 10 of 21)
    // and the upper middle value for an even count; runs must be at least 1 for the index to
    // exist.
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

// The label is padded to 52 columns so the times of all rows line up.
void show(const char* what, const Timing& t) {
    std::printf("%-52s %8.2f ms wall %8.2f ms cpu\n", what, t.wallMs, t.cpuMs);
}

// Parses the Linux /proc/self/io file as key/value pairs and returns the syscr count, the
// read-type system calls made by this process so far; returns 0 when the file cannot be read or
// has no such key.
std::uint64_t readCalls() {
    std::ifstream in("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value)
        if (key == "syscr:") return value;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_cli CLI FILEREF_LOOP [--runs N] [--songs N]\n");
        return 2;
    }
    const std::string cli = argv[1], loop = argv[2];
    int firstOption = 3;
    std::string floorProgram;
    // A third argument is taken as the READ_FLOOR program only when it does not start with '-', so
    // options may follow FILEREF_LOOP directly.
    if (argc > 3 && argv[3][0] != '-') floorProgram = argv[firstOption++];
    // There is no option for files, so the probe sets always hold 2000 files.
    int runs = 21, songs = 100000, files = 2000;
    // Options are read as name/value pairs: a trailing name without a value is ignored, and an
    // unknown name is skipped together with the word after it.
    for (int i = firstOption; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--songs")) songs = std::atoi(argv[i + 1]);
    }
    test::TempDir dir;

    // 128 kbit/s MP3 with ID3v2.3 and ID3v1, names with blanks.
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) {
        const std::string n = std::to_string(i);
        test::MpegFileSpec spec;
        spec.frames = 40;
        // TRCK cycles through 1 to 20, e.g. i = 45 gives track 6.
        spec.leading = test::id3v2Tag(
            3,
            test::id3v2Frame(3, "TIT2", test::legacyText("Title " + n)) +
                test::id3v2Frame(3, "TPE1", test::legacyText("Artist")) +
                test::id3v2Frame(3, "TALB", test::legacyText("Album")) +
                test::id3v2Frame(3, "TRCK", test::legacyText(std::to_string(i % 20 + 1))),
            256);
        spec.trailing =
            test::id3v1Tag(test::Id3v1Fields{"Title " + n, "Artist", "Album", "2004", "", 1, 13});
        // The file names contain spaces; that is harmless here because posix_spawn passes each
        // path as its own argument, with no shell word splitting.
        paths.push_back(dir.write("mp3/Song number " + n + ".mp3", test::buildMpegFile(spec)));
    }
    // Reading every file once before timing keeps disk reads out of the first timed run.
    for (const std::string& p : paths)
        (void)test::readFile(p); // warm cache

    std::printf("== Start-up (median of %d runs)\n", runs);
    const std::string empty = dir.file("empty");
    show("probe of one file", timeProcess({cli, "probe", paths[0]}, runs));
    show("list --count, empty library",
         timeProcess({cli, "--data-dir", empty, "list", "--count"}, runs));
    show("--version", timeProcess({cli, "--version"}, runs));

    // The five runs in this heading match the hard-coded 5 passed below, not --runs.
    std::printf("\n== Probe of %d MP3 files, whole process (median of 5)\n", files);
    // Each side gets one process with all 2000 paths, so start-up is paid once and the per-file
    // cost dominates.
    std::vector<std::string> probe{cli, "probe"}, peer{loop};
    probe.insert(probe.end(), paths.begin(), paths.end());
    peer.insert(peer.end(), paths.begin(), paths.end());
    const Timing ours = timeProcess(probe, 5), theirs = timeProcess(peer, 5);
    show("larvessa-cli probe", ours);
    show("TagLib FileRef loop", theirs);
    // A ratio above 1 means the FileRef loop took longer than the probe.
    std::printf("ratio (FileRef loop time / probe time): %.2f wall, %.2f cpu\n",
                theirs.wallMs / ours.wallMs, theirs.cpuMs / ours.cpuMs);
    // This count is taken in-process: getMediaInfo runs in the benchmark itself, so the change in
    // this process's syscr, divided by the number of files, gives the read calls per probe.
    const std::uint64_t before = readCalls();
    for (const std::string& p : paths)
        (void)getMediaInfo(p);
    std::printf("read calls per probed MP3: %.2f\n",
                static_cast<double>(readCalls() - before) / files);

    // This section runs only when a READ_FLOOR program was given.
    if (!floorProgram.empty()) {
        // About 80 KB each: 190 frames of 128 kbit/s after an ID3v2.3 tag, then ID3v1.
        std::vector<std::string> larger;
        for (int i = 0; i < files; ++i) {
            const std::string n = std::to_string(i);
            test::MpegFileSpec spec;
            spec.frames = 190;
            spec.leading = test::id3v2Tag(
                3,
                test::id3v2Frame(3, "TIT2", test::legacyText("Title " + n)) +
                    test::id3v2Frame(3, "TPE1", test::legacyText("Artist")) +
                    test::id3v2Frame(3, "TALB", test::legacyText("Album")) +
                    test::id3v2Frame(3, "TRCK", test::legacyText(std::to_string(i % 20 + 1))),
                1024);
            spec.trailing = test::id3v1Tag(
                test::Id3v1Fields{"Title " + n, "Artist", "Album", "2004", "", 1, 13});
            larger.push_back(
                dir.write("mp3-80k/Song number " + n + ".mp3", test::buildMpegFile(spec)));
        }
        for (const std::string& p : larger)
            (void)test::readFile(p);
        // The size shown is read back from the first generated file.
        std::printf("\n== Probe of %d MP3 files of %zu bytes against the read floor (median of "
                    "%d)\n",
                    files, test::readFile(larger[0]).size(), runs);
        std::vector<std::string> probeLarger{cli, "probe"}, floorRun{floorProgram};
        probeLarger.insert(probeLarger.end(), larger.begin(), larger.end());
        floorRun.insert(floorRun.end(), larger.begin(), larger.end());
        // Unlike the first probe comparison, this one uses --runs for both sides.
        const Timing probed = timeProcess(probeLarger, runs), floor = timeProcess(floorRun, runs);
        show("larvessa-cli probe", probed);
        show("read floor (4 KiB + 256 bytes a file)", floor);
        // Floor time over probe time as a percentage, e.g. floor 50 ms and probe 80 ms print 63%;
        // 100% would mean the probe is as fast as the floor.
        std::printf("probe rate against the floor's: %.0f%% wall, %.0f%% cpu\n",
                    100 * floor.wallMs / probed.wallMs, 100 * floor.cpuMs / probed.cpuMs);
    }

    std::printf("\n== Library of %d songs, whole process (median of %d runs)\n", songs, runs);
    const std::string large = dir.file("large");
    {
        // The block scope makes the database handle and the batch run their destructors before any
        // CLI process opens the same library.
        auto db = openMediaLibrary(large);
        WriteBatch batch(*db, 5000, std::chrono::seconds(5));
        for (int i = 0; i < songs; ++i) {
            TMediaInfo m;
            m.Title = "Song title " + std::to_string(i);
            // 5000 artists, 10000 albums and 2000 folders are spread evenly, e.g. song 12345 gets
            // Artist 2345, Album 2345 and folder /home/user/Music/345.
            m.Artist = "Artist " + std::to_string(i % 5000);
            m.Album = "Album " + std::to_string(i % 10000);
            m.FilePath = "/home/user/Music/" + std::to_string(i % 2000);
            m.FileName = std::to_string(i) + ".mp3";
            m.MusicType = m.FileType = "mp3";
            batch.open();
            saveMediaToDB(*db, m);
            batch.changed();
        }
    }
    // Every command runs against the same library, and its label is its arguments joined with
    // spaces.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"list", "--count"},
                                               {"list", "--count", "--artist", "Artist 12"},
                                               {"browse", "artist-letters"},
                                               {"browse", "album-letters"},
                                               {"browse", "artists", "A"},
                                               {"browse", "paths"},
                                               {"browse", "categories"}}) {
        std::vector<std::string> full{cli, "--data-dir", large};
        full.insert(full.end(), args.begin(), args.end());
        std::string label;
        for (const std::string& a : args)
            label += a + " ";
        show(label.c_str(), timeProcess(full, runs));
    }
}
