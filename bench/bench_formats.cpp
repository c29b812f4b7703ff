// Whole-process probe of FLAC, Opus, Ogg Vorbis, Ogg FLAC, M4A (AAC and ALAC), WavPack and AIFF
// files: `larvessa-cli probe` against TagLib's FileRef loop over the same files (each file made
// once by the encoders, then copied under many names, with a cover picture and the usual tags).
//
//   bench_formats CLI FILEREF_LOOP [--files N] [--runs N]
#include "bench_util.h"
#include "test_files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The process environment, handed unchanged to each spawned child by posix_spawn.
extern char** environ;

using namespace velmora;

namespace {

// Medians in milliseconds: wall time from spawn to reap, and the child's user plus system time.
struct Timing {
    double wallMs = 0, cpuMs = 0; // medians
};

// Same method as the CLI benchmark: each run spawns argv[0] by path with stdout on /dev/null,
// waits with wait4 for the child's resource usage, and then the sorted samples yield their middle
// element; runs must be at least 1.
Timing timeProcess(const std::vector<std::string>& argv, int runs) {
    std::vector<double> wall, cpu;
    for (int r = 0; r < runs; ++r) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        const double start = bench::nowSeconds();
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
            std::fprintf(stderr, "cannot run %s\n", args[0]);
            std::exit(1);
        }
        int status = 0;
        rusage ru{};
        ::wait4(pid, &status, 0, &ru);
        wall.push_back((bench::nowSeconds() - start) * 1000.0);
        // Seconds and microseconds are summed separately and then scaled, e.g. 1 s 250000 µs comes
        // to 1000 + 250 = 1250 ms.
        cpu.push_back(static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
                      static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0);
        posix_spawn_file_actions_destroy(&actions);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

// Runs the command through the shell and returns true only when std::system reports status 0,
// which requires a normal exit with code 0.
bool sh(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_formats CLI FILEREF_LOOP [--files N] [--runs N]\n");
        return 2;
    }
    const std::string cli = argv[1], loop = argv[2];
    int files = 500, runs = 5;
    // Options are read as name/value pairs; a name without a value, or an unknown name, is
    // ignored.
    for (int i = 3; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--files")) files = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    }
    test::TempDir dir;
    // The temp directory is wrapped in single quotes for the shell commands below.
    const std::string d = "'" + dir.path().string() + "'";
    const std::string tags = "-T TITLE=Title -T ARTIST=Artist -T ALBUM=Album -T TRACKNUMBER=3 "
                             "-T DATE=2004 -T REPLAYGAIN_TRACK_GAIN=-3.2 -T MUSICBRAINZ_TRACKID=x";
    const std::string m4aTags = "-metadata title=Title -metadata artist=Artist -metadata "
                                "album=Album -metadata track=3/12 -metadata date=2004";
    // One && chain, so the first failing tool stops the rest: a 30 s stereo sine (s.wav) and a
    // 300x300 picture (p.jpg) are made first, then a.flac, b.oga (FLAC in Ogg), c.opus, d.ogg,
    // e.m4a (AAC with the picture attached), f.m4a (ALAC), g.wv and h.aiff.
    if (!sh("cd " + d +
            " && ffmpeg -v error -f lavfi -i sine=duration=30:sample_rate=44100 -ac 2 "
            "-flags +bitexact s.wav && ffmpeg -v error -f lavfi -i color=red:s=300x300 "
            "-frames:v 1 p.jpg && flac -s --picture=p.jpg " +
            tags + " s.wav -o a.flac && flac -s --ogg " + tags +
            " s.wav -o b.oga && opusenc --quiet --picture p.jpg --title Title --artist Artist "
            "s.wav c.opus && oggenc -Q -t Title -a Artist s.wav -o d.ogg && "
            "ffmpeg -v error -i s.wav -i p.jpg -map 0 -map 1 -c:v copy -disposition:v "
            "attached_pic -c:a aac -b:a 128k " +
            m4aTags + " e.m4a && ffmpeg -v error -i s.wav -c:a alac -movflags +faststart " +
            m4aTags +
            " f.m4a && wavpack -q -w Title=Title -w Artist=Artist s.wav -o g.wv && ffmpeg -v error "
            "-i s.wav " +
            "-c:a pcm_s16be -write_id3v2 1 " + m4aTags + " h.aiff")) {
        std::fprintf(stderr, "the encoders failed (ffmpeg, flac, opus-tools, vorbis-tools, "
                             "wavpack)\n");
        return 1;
    }
    std::printf("== Probe of %d files per format, whole process (median of %d runs)\n", files,
                runs);
    for (const char* name :
         {"a.flac", "c.opus", "d.ogg", "b.oga", "e.m4a", "f.m4a", "g.wv", "h.aiff"}) {
        const std::string bytes = test::readFile(dir.file(name));
        // The extension is the name minus its first letter, e.g. "a.flac" gives ".flac", and the
        // printout skips the dot by starting at position 1.
        const std::string ext = std::string(name).substr(1);
        std::vector<std::string> probe{cli, "probe"}, peer{loop};
        for (int i = 0; i < files; ++i) {
            // Copies are named by index and extension only, so f.m4a's copies overwrite the e.m4a
            // copies under the same names; each format's set is complete before it is timed.
            const std::string p = dir.write("set/" + std::to_string(i) + ext, bytes);
            probe.push_back(p);
            peer.push_back(p);
        }
        (void)timeProcess(probe, 1); // warm the page cache
        // Both programs get the identical list of paths, in the same order.
        const Timing ours = timeProcess(probe, runs), theirs = timeProcess(peer, runs);
        std::printf("%-6s %6zu bytes: probe %8.2f ms wall %8.2f ms cpu; FileRef loop %8.2f ms "
                    "wall %8.2f ms cpu; ratio %.2f wall, %.2f cpu\n",
                    ext.c_str() + 1, bytes.size(), ours.wallMs, ours.cpuMs, theirs.wallMs,
                    theirs.cpuMs, theirs.wallMs / ours.wallMs, theirs.cpuMs / ours.cpuMs);
    }
}
