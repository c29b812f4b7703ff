// The library's speed: the add run against probing alone on many small MP3 files, and counting,
// listing and browsing a large library, with the memory each takes.
//
//   bench_library [--files N] [--songs N]
#include "bench_util.h"
#include "fixtures_library.h"
#include "test_files.h"

#include "core/halvorn.h"
#include "shared/data_dir.h"
#include "taglib/ferrolux.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace velmora;
using velmora::bench::cpuSeconds;
using velmora::bench::currentRssKiB;
using velmora::bench::nowSeconds;

namespace {

// Median wall time of `runs` calls, in milliseconds.
double medianMs(int runs, const std::function<void()>& fn) {
    // Each call of fn is timed alone, and the sorted times give the middle one; runs must be at
    // least 1.
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const double start = nowSeconds();
        fn();
        t.push_back((nowSeconds() - start) * 1000.0);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Puts 200 files in each folder, e.g. file 450 becomes music/2/450.mp3 with "Artist 0" (450 % 150)
// and "Album 50" (450 % 400).
std::vector<std::string> makeFiles(const test::TempDir& dir, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
        paths.push_back(dir.write(
            "music/" + std::to_string(i / 200) + "/" + std::to_string(i) + ".mp3",
            test::songFile("Song " + std::to_string(i), "Artist " + std::to_string(i % 150),
                           "Album " + std::to_string(i % 400), 8)));
    return paths;
}

// Times the same file set five ways: probing alone, storing alone, walking plus probing, the full
// add run and one commit per song; each storing variant writes to its own database file, so none
// starts from rows another one left.
void addRuns(const test::TempDir& dir, int files) {
    std::printf("== Add run on %d small MP3 files (warm cache)\n", files);
    const std::vector<std::string> paths = makeFiles(dir, files);
    for (const std::string& p : paths)
        (void)test::readFile(p); // warm the page cache

    double start = nowSeconds();
    double cpu = cpuSeconds();
    int probed = 0;
    // Only successful probes are kept, and these records feed the store-only timing below, so that
    // timing contains no file reading.
    std::vector<TMediaInfo> records;
    records.reserve(paths.size());
    for (const std::string& p : paths) {
        auto info = getMediaInfo(p);
        if (!info) continue;
        ++probed;
        records.push_back(std::move(*info));
    }
    const double probeSec = nowSeconds() - start;
    const double probeCpu = cpuSeconds() - cpu;

    // Storing alone, as the add run's storing thread does it: records read beforehand, a
    // savepoint per song, a commit per batch.
    auto storeDb = openMediaLibrary(dir.file("store"));
    start = nowSeconds();
    cpu = cpuSeconds();
    {
        WriteBatch batch(*storeDb);
        for (TMediaInfo& m : records) {
            batch.open();
            // changed() is reported only for songs whose save succeeded.
            if (saveMediaToDB(*storeDb, m)) batch.changed();
        }
    }
    const double storeSec = nowSeconds() - start;
    const double storeCpu = cpuSeconds() - cpu;

    // What the add run's reader does without the store: the walk and a probe of each file.
    start = nowSeconds();
    cpu = cpuSeconds();
    {
        DirectoryScanner scanner;
        scanner.addInclude(dir.file("music"), true);
        // Only the middle event is set; it probes each path the walk hands it and discards the
        // result, so nothing is stored.
        scanner.setEvents({nullptr, [](const std::string& p) { (void)getMediaInfo(p); }, nullptr});
        scanner.run();
    }
    const double walkSec = nowSeconds() - start;
    const double walkCpu = cpuSeconds() - cpu;

    const TFilterList filters = getFilterList();
    auto db = openMediaLibrary(dir.file("batched"));
    start = nowSeconds();
    cpu = cpuSeconds();
    {
        // The add run's feed becomes the scanner's per-file event, so the walk drives the run;
        // finish() is called before the counts are checked, and a shortfall is printed rather than
        // stopping the benchmark.
        MediaAddRun run(*db, filters);
        DirectoryScanner scanner;
        scanner.addInclude(dir.file("music"), true);
        run.addFound([&](const MediaAddRun::Feed& feed) {
            scanner.setEvents({nullptr, feed, nullptr});
            scanner.run();
        });
        run.finish();
        if (run.counts().added != files)
            std::printf("!! added %d of %d\n", run.counts().added, files);
    }
    const double addSec = nowSeconds() - start;
    const double addCpu = cpuSeconds() - cpu;

    // One transaction per song, as each song would be stored on its own.
    auto single = openMediaLibrary(dir.file("single"));
    start = nowSeconds();
    // No batch or transaction wraps these saves, so each song is stored on its own.
    for (const std::string& p : paths) {
        auto info = getMediaInfo(p);
        if (info) saveMediaToDB(*single, *info);
    }
    const double singleSec = nowSeconds() - start;

    // Wall-clock rates, and in brackets the rates by processor time (all threads).
    std::printf("probe only (getMediaInfo):            %8.0f files/s [%8.0f] (%d probed)\n",
                files / probeSec, files / probeCpu, probed);
    std::printf("store only (saveMediaToDB, batches):  %8.0f files/s [%8.0f]\n", files / storeSec,
                files / storeCpu);
    std::printf("walk + probe, no store:               %8.0f files/s [%8.0f]\n", files / walkSec,
                files / walkCpu);
    std::printf("add run (walk + probe | store):       %8.0f files/s [%8.0f]\n", files / addSec,
                files / addCpu);
    std::printf("probe + store, one commit per song:   %8.0f files/s\n", files / singleSec);
    // The add run's time beyond probing alone, as a share of the add run, clamped at zero, e.g.
    // add 2.0 s and probe 1.5 s give 25%.
    std::printf("database share of the add run:        %8.0f%%\n",
                100.0 * std::max(0.0, addSec - probeSec) / addSec);
}

void largeLibrary(const test::TempDir& dir, int songs, const std::string& cli) {
    std::printf("\n== Library of %d songs\n", songs);
    auto db = openMediaLibrary(dir.file("large"));
    double start = nowSeconds();
    {
        WriteBatch batch(*db, 5000, std::chrono::seconds(5));
        for (int i = 0; i < songs; ++i) {
            TMediaInfo m;
            m.Title = "Song title " + std::to_string(i);
            m.Artist = "Artist " + std::to_string(i % 5000);
            m.Album = "Album " + std::to_string(i % 10000);
            m.FilePath = "/home/user/Music/" + std::to_string(i % 2000);
            m.FileName = std::to_string(i) + ".mp3";
            // Every tenth song, e.g. i = 30, is typed wma, so the MusicType condition matches a
            // tenth of the library.
            m.MusicType = m.FileType = (i % 10 == 0) ? "wma" : "mp3";
            m.BitRate = 192;
            m.FileSize = 5000000;
            m.TimeLength = 240000;
            m.TagType = kTagID3v2;
            batch.open();
            saveMediaToDB(*db, m);
            batch.changed();
        }
        batch.commit();
        std::vector<std::string> categories;
        for (int c = 0; c < 50; ++c) {
            std::string id;
            AddCategory(*db, "Category " + std::to_string(c), id);
            categories.push_back(id);
        }
        // One transaction wraps all category and favourite links.
        Transaction tx(*db);
        // Song identifiers are given as the numbers 1 to songs, every fifth one (1, 6, 11 ...)
        // linked to categories[i % 50], e.g. song 6 goes to categories[6].
        for (int i = 1; i <= songs; i += 5)
            AddMediaToCategory(*db, categories[i % 50], std::to_string(i));
        // Every twentieth song (1, 21, 41 ...) is made a favourite, a twentieth of the library.
        for (int i = 1; i <= songs; i += 20)
            AddMediaToFavor(*db, std::to_string(i));
        tx.commit();
    }
    std::printf("built in %.1f s\n", nowSeconds() - start);

    struct Single {
        const char* name;
        std::function<void(TSearchConditon&)> set;
    };
    // Sets one condition to the value, exact or partial match, with its third flag set to true.
    auto on = [](TSingleConditon& c, const std::string& v, bool exact) { c = {v, exact, true}; };
    const std::vector<Single> conditions = {
        {"everything", [](auto&) {}},
        {"ArtistName exact", [&](auto& c) { on(c.ArtistName, "artist 123", true); }},
        {"ArtistID", [&](auto& c) { on(c.ArtistID, "123", true); }},
        {"AlbumName exact", [&](auto& c) { on(c.AlbumName, "Album 77", true); }},
        {"AlbumName part", [&](auto& c) { on(c.AlbumName, "bum 77", false); }},
        {"AlbumID", [&](auto& c) { on(c.AlbumID, "77", true); }},
        {"CategoryID", [&](auto& c) { on(c.CategoryID, "7", true); }},
        {"ID", [&](auto& c) { on(c.ID, "4242", true); }},
        {"ID part", [&](auto& c) { on(c.ID, "424", false); }},
        {"FileName part", [&](auto& c) { on(c.FileName, "999", false); }},
        {"FilePath exact", [&](auto& c) { on(c.FilePath, "/home/user/Music/17", true); }},
        {"FilePath part", [&](auto& c) { on(c.FilePath, "Music/17", false); }},
        {"IsFavor", [&](auto& c) { on(c.IsFavor, "1", true); }},
        {"LyricFile part", [&](auto& c) { on(c.LyricFile, "x", false); }},
        {"MusicType", [&](auto& c) { on(c.MusicType, "wma", true); }},
        {"SongName part", [&](auto& c) { on(c.SongName, "title 4242", false); }},
    };
    std::printf("count by one condition (median of 5):\n");
    for (const Single& s : conditions) {
        // A fresh condition for each row, so only the one field set by s.set applies.
        TSearchConditon c = createCondition();
        s.set(c);
        int n = 0;
        // n is overwritten on every one of the five runs, and the count printed comes from the
        // last.
        const double ms = medianMs(5, [&] { n = getMediaNumFromDBByConditon(*db, c); });
        std::printf("  %-18s %7.2f ms  (%d songs)\n", s.name, ms, n);
    }

    std::printf("browse lists (median of 5):\n");
    std::vector<std::string> texts;
    std::vector<TBrowseItem> items;
    // The two vectors are shared by all browse calls and cleared after each entry; the count
    // printed is the larger of the two, as each call fills only one of them.
    const std::pair<const char*, std::function<void()>> browses[] = {
        {"artist letters", [&] { getArtistLetterList(*db, texts); }},
        {"album letters", [&] { getAlbumLetterList(*db, texts); }},
        {"artists of A", [&] { getArtistList(*db, "A", items); }},
        {"albums of A", [&] { getAlbumList(*db, "A", items); }},
        {"paths", [&] { getPathList(*db, texts); }},
        {"categories", [&] { getCategoryList(*db, items); }},
    };
    for (const auto& [name, fn] : browses) {
        const double ms = medianMs(5, fn);
        std::printf("  %-18s %7.2f ms  (%zu entries)\n", name, ms,
                    std::max(texts.size(), items.size()));
        texts.clear();
        items.clear();
    }

    std::printf("listing records:\n");
    const long rss0 = currentRssKiB();
    size_t streamed = 0;
    double ms = medianMs(3, [&] {
        streamed = 0;
        // The callback counts the record and returns true through the comma expression.
        forEachMediaByConditon(*db, createCondition(),
                               [&](TMediaInfo&) { return ++streamed, true; });
    });
    std::printf("  stream all %zu       %7.1f ms, memory +%ld KiB\n", streamed, ms,
                currentRssKiB() - rss0);
    {
        TSearchConditon c = createCondition();
        c.FilePath = {"Music/1", false, true}; // ~5,5 % of the library
        std::vector<TMediaInfo> some;
        const long before = currentRssKiB();
        ms = medianMs(1, [&] { some = getMediaInfoFromDBByConditon(*db, c); });
        std::printf("  list %zu records   %7.1f ms, memory +%ld KiB\n", some.size(), ms,
                    currentRssKiB() - before);
    }
    {
        std::vector<TMediaInfo> all;
        const long before = currentRssKiB();
        ms = medianMs(1, [&] { all = getMediaInfoFromDBByConditon(*db, createCondition()); });
        std::printf("  list all %zu       %7.1f ms, memory +%ld KiB (%zu bytes a record)\n",
                    all.size(), ms, currentRssKiB() - before, sizeof(TMediaInfo));
    }
    if (!cli.empty()) {
        // The whole road a user takes: the command-line listing, JSON lines to a pipe.
        const std::string command =
            cli + " --data-dir '" + dir.file("large") + "' list > /dev/null";
        ms = medianMs(3, [&] {
            if (std::system(command.c_str()) != 0) std::printf("  (listing failed)\n");
        });
        std::printf("  larvessa-cli list  %7.1f ms\n", ms);
    }
}

} // namespace

int main(int argc, char** argv) {
    int files = 3000, songs = 100000;
    std::string cli; // larvessa-cli to time a whole listing with
    // Options are read as name/value pairs, and an unknown name is skipped together with its
    // value.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--files"))
            files = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--songs"))
            songs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--cli"))
            cli = argv[i + 1];
    }
    test::TempDir dir;
    // The data directory is set before any library is opened.
    setDataDir(dir.path().string());
    // A count of 0 skips that section.
    if (files > 0) addRuns(dir, files);
    if (songs > 0) largeLibrary(dir, songs, cli);
    return 0;
}
