// The organizer and the converter: a 50,000-song organize plan (dry run), an organize within one
// file system (renames plus row updates), a copy across file systems against cp, converting
// 10,000 songs of which 10% need it, and how fast "停止整理" is answered.
#include "bench_util.h"

#include "core/journaled_change.h"
#include "core/media_store.h"
#include "core/schema.h"
#include "fileops/safe_move.h"
#include "fixtures_id3.h"
#include "fixtures_library.h"
#include "fixtures_mpeg.h"
#include "organizer/organize_run.h"
#include "shared/codepage.h"
#include "shared/data_dir.h"
#include "taglib/ferrolux.h"
#include "test_files.h"
#include "transcode/convert_run.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

using namespace velmora;
using namespace velmora::bench;
using namespace velmora::organizer;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders and an empty file; a file that cannot be opened is silently left
// uncreated.
void touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) std::fclose(f);
}

// The identifier is i+1 and the track runs from 1 to 20.
TMediaInfo record(int i, const std::string& folder) {
    TMediaInfo m;
    m.FileID = std::to_string(i + 1);
    m.FilePath = folder;
    m.FileName = "song" + std::to_string(i) + ".mp3";
    m.Artist = "Artist " + std::to_string(i % 500);
    m.Album = "Album " + std::to_string(i % 2000);
    m.Title = "Title " + std::to_string(i);
    m.Track = std::to_string(i % 20 + 1);
    return m;
}

// A library of `n` songs whose files exist (empty: the dry run never reads them when the rows
// hold what the template needs). Gives the identifiers.
std::vector<std::int64_t> library(Database& db, const std::string& folder, int n) {
    // FileID is cleared before each save, and the identifier is read back from m.FileID after the
    // save, so the save must fill it in.
    std::vector<std::int64_t> ids;
    WriteBatch batch(db, 5000, std::chrono::seconds(5));
    for (int i = 0; i < n; ++i) {
        TMediaInfo m = record(i, folder + "/" + std::to_string(i / 500));
        m.FileID.clear();
        m.FileType = m.MusicType = "mp3";
        touch(m.FilePath + "/" + m.FileName);
        batch.open();
        saveMediaToDB(db, m);
        batch.changed();
        ids.push_back(std::stoll(m.FileID));
    }
    batch.commit();
    return ids;
}

// Times loading and planning in-process, then the CLI's dry run over the same library.
void dryRun(const std::string& base) {
    const int n = 50000;
    setDataDir(base);
    std::string error;
    // A library left by an earlier run in the same folder is used again (FOLDER given).
    const bool again = fs::exists(base + "/data");
    auto db = openMediaLibrary(base + "/data", &error);
    std::vector<std::int64_t> ids;
    // A reused library is taken to hold identifiers 1 to 50000.
    if (again)
        for (int i = 1; i <= n; ++i)
            ids.push_back(i);
    else
        ids = library(*db, base + "/in", n);
    fs::create_directories(base + "/root");
    const OrganizeSettings s{base + "/root", {"%1", "%4"}, "%2"};
    double t0 = nowSeconds();
    std::vector<std::int64_t> missing;
    // Whether file tags must be read is decided by needsFileTags for these settings; identifiers
    // without a row are collected in missing.
    const auto records = loadSongs(*db, ids, 936, needsFileTags(s), &missing);
    const double tLoad = nowSeconds() - t0;
    t0 = nowSeconds();
    const auto plan = planOrganize(records, s);
    const double tPlan = nowSeconds() - t0;
    int ready = 0;
    // Only plans with Ready status are counted.
    for (const auto& p : plan)
        ready += p.status == PlanStatus::Ready;
    std::printf("organize dry run, %d songs (levels %%1/%%4, name %%2): rows %.3f s, plan %.3f s, "
                "total %.3f s (%d ready; target < 1 s)\n",
                n, tLoad, tPlan, tLoad + tPlan, ready);
    // The CLI path comes from VELMORA_BINARY_DIR, so the benchmark runs the CLI built alongside
    // it.
    const std::string cmd = std::string(VELMORA_BINARY_DIR) + "/src/cli/larvessa-cli --data-dir '" +
                            base + "/data' organize --root '" + base +
                            "/root' --level %1 --level %4 --name %2 --dry-run --where "
                            ">/dev/null 2>&1";
    t0 = nowSeconds();
    const int rc = std::system(cmd.c_str());
    std::printf("larvessa-cli organize --dry-run over the %d songs: %.3f s (exit %d)\n", n,
                nowSeconds() - t0, WEXITSTATUS(rc));
}

// Moves 5000 empty files within one file system, in four runs: the engine alone, the full
// OrganizeRun, then after an undo the same run driven by handed-over events, and finally a run
// stopped partway through.
void renames(const std::string& base) {
    const int n = 5000;
    setDataDir(base);
    std::string error;
    auto db = openMediaLibrary(base + "/data", &error);
    std::vector<TMediaInfo> records;
    {
        WriteBatch batch(*db, 5000, std::chrono::seconds(5));
        for (int i = 0; i < n; ++i) {
            TMediaInfo m = record(i, base + "/lib/" + std::to_string(i / 500));
            m.FileID.clear();
            m.FileType = m.MusicType = "mp3";
            touch(m.FilePath + "/" + m.FileName);
            batch.open();
            saveMediaToDB(*db, m);
            batch.changed();
            records.push_back(m);
        }
    }
    fs::create_directories(base + "/org");
    const OrganizeSettings s{base + "/org", {"%1", "%4"}, "%3 - %2"};
    const auto plan = planOrganize(records, s);

    // The engine alone (the file system's share), then the whole run with the rows.
    TZnCopy engine;
    engine.CopyMode = cmCut;
    engine.Root = s.root;
    for (const auto& p : plan)
        engine.AddFile(p.from, p.to);
    double t0 = nowSeconds();
    engine.Start();
    engine.Wait();
    const double tEngine = nowSeconds() - t0;
    // Back again through the engine, then the full run.
    TZnCopy back;
    back.CopyMode = cmCut;
    for (const auto& p : plan)
        back.AddFile(p.to, p.from);
    back.Start();
    back.Wait();

    TZnCopy e2;
    OrganizeRun run(*db, e2);
    t0 = nowSeconds();
    // Waits only when start() succeeds; otherwise the time measures only the failed start.
    if (run.start(plan, s.root)) e2.Wait();
    const double tRun = nowSeconds() - t0;
    std::printf("organize within one file system: %d files, engine %.0f files/s, with row updates "
                "%.0f files/s (done %d, failed %d; target >= 5000/s)\n",
                n, n / tEngine, n / tRun, run.counts().done, run.counts().failed);

    // As the window runs it: undone first (the journal's own undo), then every event handed
    // over to this thread, which handles them as an event loop would.
    const double tUndo0 = nowSeconds();
    const UndoReport undone = undoOperation(*db, run.operation());
    const double tUndo = nowSeconds() - tUndo0;
    std::vector<std::int64_t> ids;
    for (const auto& p : plan)
        ids.push_back(std::stoll(p.id));
    // The plan is rebuilt from the rows after the undo, so its source paths are where the undo
    // left the files.
    const auto again = planOrganize(loadSongs(*db, ids, 936, false), s);
    TZnCopy e3;
    std::mutex m;
    std::condition_variable wake;
    bool posted = false;
    // Called from the engine's thread: it sets posted under the mutex and wakes this thread, which
    // then calls Pump to handle the queued events.
    e3.SetHandOver([&] {
        std::lock_guard lock(m);
        posted = true;
        wake.notify_one();
    });
    e3.OnBegin = [](std::uint64_t) {};
    e3.OnProcess = [](std::uint64_t) {};
    OrganizeRun windowRun(*db, e3);
    bool finished = false;
    windowRun.onFinished = [&] { finished = true; };
    t0 = nowSeconds();
    if (windowRun.start(again, s.root))
        while (!finished) {
            std::unique_lock lock(m);
            // The lock is released before Pump, so the hand-over callback can take the mutex while
            // the events are handled.
            wake.wait(lock, [&] { return posted; });
            posted = false;
            lock.unlock();
            e3.Pump();
        }
    const double tWindow = nowSeconds() - t0;
    std::printf("  undo of that run %.0f files/s (%d undone); as the window runs it (events handed "
                "over) %.0f files/s (done %d)\n",
                undone.undone / tUndo, undone.undone, n / tWindow, windowRun.counts().done);

    // "停止整理" with thousands of songs still queued: the engine stops, the moved files' rows
    // are stored, the rest is reported as skipped and forgotten by the journal.
    undoOperation(*db, windowRun.operation());
    const auto third = planOrganize(loadSongs(*db, ids, 936, false), s);
    TZnCopy e4;
    e4.SetHandOver([&] {
        std::lock_guard lock(m);
        posted = true;
        wake.notify_one();
    });
    OrganizeRun stopped(*db, e4);
    int inits = 0;
    // Each onInit call is counted; after 1000 of them the stop is pressed and timed.
    stopped.onInit = [&](const std::string&) { ++inits; };
    if (stopped.start(third, s.root))
        while (inits < 1000) {
            std::unique_lock lock(m);
            wake.wait(lock, [&] { return posted; });
            posted = false;
            lock.unlock();
            e4.Pump();
        }
    t0 = nowSeconds();
    e4.Stop();
    stopped.finishStopped();
    std::printf("  \"停止整理\" after 1000 of %d songs: answered in %.1f ms (done %d, skipped %d; "
                "target < 500 ms)\n",
                n, (nowSeconds() - t0) * 1000, stopped.counts().done, stopped.counts().skipped);
}

// Forks and runs cp -r; the child exits with 127 if exec fails, and sync afterwards puts the flush
// of the copied data into the measured time.
double timeCp(const std::string& from, const std::string& to) {
    const double t0 = nowSeconds();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("cp", "cp", "-r", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::sync();
    return nowSeconds() - t0;
}

void acrossFileSystems(const std::string& base) {
    const auto here = fileops::identityFollowing(base);
    const auto shm = fileops::identityFollowing("/dev/shm");
    // Skips unless the base folder and /dev/shm are on different devices.
    if (!here || !shm || here->device == shm->device) {
        std::printf("copy across file systems: skipped (no /dev/shm on another file system)\n");
        return;
    }
    const std::string src = "/dev/shm/velmora-bench-" + std::to_string(::getpid());
    const int files = 16;
    // 16 << 20 is 16,777,216 bytes per file.
    const std::size_t size = 16u << 20;
    const std::string data = test::fakeAudio(size);
    fs::create_directories(src);
    for (int i = 0; i < files; ++i)
        test::writeFile(src + "/f" + std::to_string(i) + ".mp3", data);
    // cp, then the engine as the organizer sets it up (4 KiB blocks): a plain copy, and a move
    // (each file flushed before its source goes) from a fresh copy of the sources.
    double best[3] = {1e9, 1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        fs::remove_all(base + "/cp");
        best[0] = std::min(best[0], timeCp(src, base + "/cp"));
        for (int k = 0; k < 2; ++k) {
            fs::remove_all(base + "/eng");
            // The copy reads from src; the move reads from a fresh copy in src-move, so src
            // survives for the next round.
            const std::string from = k == 0 ? src : src + "-move";
            if (k == 1) {
                fs::remove_all(from);
                fs::copy(src, from);
            }
            TZnCopy e;
            e.CopyMode = k == 0 ? cmCopy : cmCut;
            for (int i = 0; i < files; ++i)
                e.AddFile(from + "/f" + std::to_string(i) + ".mp3",
                          base + "/eng/f" + std::to_string(i) + ".mp3");
            const double t0 = nowSeconds();
            e.Start();
            e.Wait();
            ::sync();
            // Each mode keeps its best time over the three rounds.
            best[1 + k] = std::min(best[1 + k], nowSeconds() - t0);
        }
    }
    fs::remove_all(src);
    fs::remove_all(src + "-move");
    // 16 files of 16 MiB each make 256 MiB in total.
    const double mb = files * double(size) / (1 << 20);
    std::printf("copy across file systems (%d x 16 MiB, tmpfs -> disk, best of 3, each ended by "
                "sync): cp %.0f MiB/s; engine copy %.0f MiB/s (%.0f%% of cp; target >= 90%%), "
                "engine move %.0f MiB/s (%.0f%% of cp)\n",
                files, mb / best[0], mb / best[1], 100 * best[0] / best[1], mb / best[2],
                100 * best[0] / best[2]);
}

void converting(const std::string& base) {
    const int n = 10000;
    setDataDir(base);
    std::string error;
    auto db = openMediaLibrary(base + "/cdata", &error);
    std::vector<std::int64_t> ids;
    {
        WriteBatch batch(*db, 5000, std::chrono::seconds(5));
        for (int i = 0; i < n; ++i) {
            // Every tenth title, e.g. i = 0, 10, 20, is stored encoded with encodeLegacy for code
            // page 950; the result is dereferenced without a check.
            const bool garbled = i % 10 == 0;
            const std::string title = garbled ? *encodeLegacy("張學友 " + std::to_string(i), 950)
                                              : "Title " + std::to_string(i);
            const std::string bytes =
                test::id3v2Tag(3, test::id3v2Frame(3, "TIT2", test::legacyText(title)) +
                                      test::id3v2Frame(3, "TPE1", test::legacyText("Artist"))) +
                test::mpegFrames(test::MpegFrameSpec{}, 4);
            const std::string path =
                base + "/conv/" + std::to_string(i / 1000) + "/s" + std::to_string(i) + ".mp3";
            fs::create_directories(fs::path(path).parent_path());
            test::writeFile(path, bytes);
            // The probe reads the files with code page 936, and its result is dereferenced without
            // a check.
            auto m = getMediaInfo(path, 936);
            batch.open();
            saveMediaToDB(*db, *m);
            batch.changed();
            ids.push_back(std::stoll(m->FileID));
        }
    }
    transcode::ConvertSettings s;
    // Source and target are the same code page.
    s.source = s.target = transcode::kCodePageBig5;
    s.kinds = transcode::kKindId3v2;
    transcode::ConvertRun run(*db, s);
    const double t0 = nowSeconds();
    // Every song is handed to convert() one at a time, and the counts show how many were done,
    // left unchanged, skipped or failed.
    for (std::int64_t id : ids)
        run.convert(id);
    const double t = nowSeconds() - t0;
    const auto& c = run.counts();
    std::printf("converting %d songs (10%% Big5 read as GBK): %.2f s, %.0f songs/s; done %d, "
                "unchanged %d (not rewritten), skipped %d, failed %d\n",
                n, t, n / t, c.done, c.unchanged, c.skipped, c.failed);
}

// As in the window: a move of a large file (from tmpfs to the disk where there are two file
// systems), events handed over to this thread, which pumps them like an event loop and then
// presses stop; Stop() returns once the copy thread has ended.
void stopping(const std::string& base) {
    const auto here = fileops::identityFollowing(base);
    const auto shm = fileops::identityFollowing("/dev/shm");
    const bool across = here && shm && here->device != shm->device;
    const std::string folder =
        across ? "/dev/shm/velmora-bench-stop-" + std::to_string(::getpid()) : base + "/src";
    fs::create_directories(folder);
    // 256 MiB of data, rewritten to the source before each of the five rounds.
    const std::string data = test::fakeAudio(256u << 20);
    double worst = 0;
    for (int round = 0; round < 5; ++round) {
        fs::remove_all(base + "/stopdest");
        const std::string src = folder + "/big.bin";
        test::writeFile(src, data);
        TZnCopy e; // the organizer's settings
        e.CopyMode = across ? cmCut : cmCopy;
        std::atomic<bool> posted{false};
        // The flag is atomic because it is set on the engine's thread and polled here every 200
        // µs.
        e.SetHandOver([&] { posted = true; });
        std::int64_t copied = 0;
        e.OnProcess = [&](std::uint64_t n) { copied = static_cast<std::int64_t>(n); };
        e.AddFile(src, base + "/stopdest/big.bin");
        e.Start();
        // Each round stops later: after 24 MiB in round 0 and 120 MiB in round 4.
        while (copied < (std::int64_t{24} << 20) * (round + 1)) {
            if (posted.exchange(false)) e.Pump();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double t0 = nowSeconds();
        e.Stop();
        // Only the longest of the five Stop() calls is reported.
        worst = std::max(worst, nowSeconds() - t0);
    }
    fs::remove_all(folder);
    std::printf("\"停止整理\" answered in at most %.1f ms over 5 stops mid-%s (target < 500 ms)\n",
                worst * 1000, across ? "move across file systems" : "copy");
}

} // namespace

// Usage: bench_organize [FOLDER [PARTS]], PARTS a comma list of dry, ren, cross, conv, stop
// (default: all). A FOLDER given is kept, and its dry-run library used again.
int main(int argc, char** argv) {
    // An empty first argument counts as no FOLDER, so a fresh folder named with the process id is
    // used under the temp directory.
    const std::string base =
        argc > 1 && argv[1][0] != '\0'
            ? argv[1]
            : fs::temp_directory_path() / ("velmora-bench-organize-" + std::to_string(::getpid()));
    const std::string parts = argc > 2 ? argv[2] : "dry,ren,cross,conv,stop";
    // Commas are added at both ends, so only whole names match, e.g. parts "dry,conv" contains
    // ",conv," but not ",con,".
    auto wanted = [&](const char* part) {
        return ("," + parts + ",").find(std::string(",") + part + ",") != std::string::npos;
    };
    // Line buffering makes each result appear as soon as it is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::pair<const char*, void (*)(const std::string&)> steps[] = {
        {"dry", dryRun},
        {"ren", renames},
        {"cross", acrossFileSystems},
        {"conv", converting},
        {"stop", stopping}};
    for (const auto& [name, step] : steps) {
        if (!wanted(name)) continue;
        // Each part works in its own subfolder named after it.
        fs::create_directories(base + "/" + name);
        step(base + "/" + name);
    }
    // The folder is removed only when none was given.
    if (argc < 2 || argv[1][0] == '\0') fs::remove_all(base);
    return 0;
}
