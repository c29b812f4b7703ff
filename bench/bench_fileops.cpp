// Batch renaming: a dry run over a large library (read every file, compute every new name,
// check every target) and the real renames through the journal, plus the command line's dry
// run end to end. Usage: bench_fileops [SONGS] [larvessa-cli path]
#include "bench_util.h"

#include "batchedit/batch_rename.h"
#include "core/halvorn.h"
#include "fixtures_library.h"
#include "taglib/ferrolux.h"
#include "test_files.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace velmora;
using velmora::bench::nowSeconds;

// Takes the song count (default 50000) and, optionally, a larvessa-cli path to time the
// command-line dry run; the timings cover the library setup, the in-process dry run split into
// loading and planning, the CLI dry run, the real renames and their undo, in that order, because
// the undo needs the operation the renames recorded.
int main(int argc, char** argv) {
    const int songs = argc > 1 ? std::atoi(argv[1]) : 50000;
    const std::string cli = argc > 2 ? argv[2] : "";
    test::TempDir dir;
    std::printf("== Batch rename over %d songs (small MP3 files, warm cache)\n", songs);

    double start = nowSeconds();
    auto db = openMediaLibrary(dir.file("data"));
    std::vector<std::int64_t> ids;
    {
        WriteBatch batch(*db, 5000, std::chrono::seconds(5));
        for (int i = 0; i < songs; ++i) {
            // There are 500 files per folder, and the artist value contains a slash, e.g. song 157
            // gets "Artist/7".
            const std::string path = dir.write(
                "music/" + std::to_string(i / 500) + "/" + std::to_string(i) + ".mp3",
                test::songFile("Song " + std::to_string(i), "Artist/" + std::to_string(i % 150),
                               "Album " + std::to_string(i % 400), 2));
            auto info = getMediaInfo(path);
            // Files the probe rejects are not stored and get no identifier.
            if (!info) continue;
            batch.open();
            // Only songs whose save succeeds contribute an identifier, read back from FileID with
            // stoll, which throws if FileID is not a number.
            if (saveMediaToDB(*db, *info)) ids.push_back(std::stoll(info->FileID));
            batch.changed();
        }
        // An explicit commit, so every row is stored before the timed steps read them.
        batch.commit();
    }
    std::printf("setup (write, probe, store):       %8.1f s\n", nowSeconds() - start);

    start = nowSeconds();
    std::vector<batch::Song> loaded = batch::loadSongs(*db, ids);
    const double loadSec = nowSeconds() - start;
    start = nowSeconds();
    // These planned rows are the same ones applyRename later carries out, so the dry run and the
    // real run work from one plan.
    std::vector<batch::RenameRow> rows = batch::planRenameByExpression(loaded, "%1 - %2 (%4)");
    const double planSec = nowSeconds() - start;
    const batch::RunCounts planned = batch::countRows(rows);
    std::printf("dry run: load rows + read files    %8.3f s\n", loadSec);
    std::printf("dry run: names + collision checks  %8.3f s\n", planSec);
    std::printf("dry run total                      %8.3f s  (%d ready, %d skipped)\n",
                loadSec + planSec, planned.done, planned.skipped);

    // The CLI dry run comes before applyRename, while the files still carry their old names.
    if (!cli.empty()) {
        const std::string cmd = cli + " --data-dir '" + dir.file("data") +
                                "' rename --dry-run --pattern '%1 - %2 (%4)' --where "
                                ">/dev/null 2>&1";
        start = nowSeconds();
        const int rc = std::system(cmd.c_str());
        std::printf("larvessa-cli rename --dry-run      %8.3f s  (exit %d)\n", nowSeconds() - start,
                    WEXITSTATUS(rc));
    }

    start = nowSeconds();
    // applyRename updates the rows' states in place, which is why countRows is called on them
    // again afterwards.
    batch::applyRename(*db, rows);
    const double applySec = nowSeconds() - start;
    const batch::RunCounts applied = batch::countRows(rows);
    std::printf("rename (journal + rename + row)    %8.0f files/s (%d done, %d failed)\n",
                applied.done / applySec, applied.done, applied.failed);

    start = nowSeconds();
    // This assumes the rename left an undoable operation, because the result of
    // lastUndoableOperation is dereferenced without a check.
    const UndoReport undone = undoOperation(*db, *lastUndoableOperation(*db));
    std::printf("undo of that rename                %8.0f files/s (%d undone)\n",
                undone.undone / (nowSeconds() - start), undone.undone);
    return 0;
}
