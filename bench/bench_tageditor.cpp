// The tag editor: opening it on a song (the library's record, the file's probe, the pages) and
// saving an MP3 with ID3v1, ID3v2 and APE tags, unchanged and with one field changed, against
// copying the file once (disk speed).
//
//   bench_tageditor [--mb N] [--runs N]
#include "bench_util.h"
#include "fixtures_id3.h"
#include "fixtures_mpeg.h"
#include "test_files.h"

#include "core/halvorn.h"
#include "shared/data_dir.h"
#include "tageditor/tag_editor_model.h"
#include "taglib/ferrolux.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace velmora;
using velmora::bench::nowSeconds;

namespace {

double medianMs(int runs, const std::function<void()>& fn) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const double start = nowSeconds();
        fn();
        t.push_back((nowSeconds() - start) * 1000.0);
    }
    std::sort(t.begin(), t.end());
    // Median of the runs. The default of 21 runs gives index 10, the exact middle.
    return t[t.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int mb = 8, runs = 21;
    // Options are read in pairs; unknown flags are skipped. A final flag with no value after it is
    // ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mb")) mb = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    }
    test::TempDir dir;
    // The data directory is set before the library is opened under the same path.
    setDataDir(dir.file("data"));
    const std::string path = dir.file("song.mp3");
    // Frame count aimed at about `mb` MiB. For 8 MiB, 8388608 / 417 = 20116 frames.
    const std::size_t frames = static_cast<std::size_t>(mb) * 1024 * 1024 / 417;
    test::writeFile(path, test::mpegFrames(test::MpegFrameSpec{}, frames));
    TID3V2Taglib v2;
    v2.Valid = true;
    v2.Title = "晴天";
    v2.Artist = "周杰伦";
    v2.Album = "叶惠美";
    v2.Comment = "故事的小黄花";
    v2.Track = "3";
    TID3V1Taglib v1;
    v1.Valid = true;
    v1.Title = "晴天";
    v1.Track = "3";
    TAPETaglib ape;
    ape.Valid = true;
    ape.Title = "晴天";
    // All three tag kinds are written before the song is stored, so the library record and the
    // probe see a file that carries every tag.
    if (!saveID3V2ToFile(path, v2) || !saveID3V1ToFile(path, v1) || !saveAPETagToFile(path, ape)) {
        std::fprintf(stderr, "cannot write the tags\n");
        return 1;
    }
    auto db = openMediaLibrary(dir.file("data"));
    auto media = getMediaInfo(path);
    if (!db || !media || !saveMediaToDB(*db, *media)) {
        std::fprintf(stderr, "cannot store the song\n");
        return 1;
    }
    // The library's file ID is a decimal string; `stoll` throws if it is not numeric.
    const std::int64_t id = std::stoll(media->FileID);
    const auto size = std::filesystem::file_size(path);
    std::printf("song: %.1f MiB MP3 with ID3v1, ID3v2 and APE\n",
                static_cast<double>(size) / 1048576);

    // Each run builds a fresh model, so both construction and loading are timed.
    const double open = medianMs(runs, [&] {
        tageditor::TagEditorModel model(*db, kDefaultCodePage);
        model.load(id);
    });
    std::printf("open the editor (record, probe, pages): %.2f ms median of %d\n", open, runs);

    // One loaded model is reused for every save run that follows.
    tageditor::TagEditorModel model(*db, kDefaultCodePage);
    if (!model.load(id)) {
        std::fprintf(stderr, "the editor cannot open the song\n");
        return 1;
    }
    const double unchanged = medianMs(runs, [&] {
        if (!model.save()) std::fprintf(stderr, "save failed\n");
    });
    std::printf("save unchanged (file bytes unchanged, not rewritten): %.2f ms\n", unchanged);

    int n = 0;
    // The counter gives each save a different title, so every run has a real change to write.
    const double changed = medianMs(runs, [&] {
        model.setField(tageditor::Page::ID3v2, tageditor::Field::Title,
                       "晴天 " + std::to_string(++n));
        if (!model.save()) std::fprintf(stderr, "save failed\n");
    });
    std::printf("save with the ID3v2 title changed (one rewrite): %.2f ms\n", changed);

    const std::string copy = dir.file("copy.mp3");
    const double disk = medianMs(runs, [&] {
        // Overwrites the same copy on each run, so only the copying is timed, not growth of the
        // directory.
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    });
    std::printf("copy the file once (disk speed): %.2f ms\n", disk);

    // The three writers one after another, as a plain save would run them.
    const double three = medianMs(runs, [&] {
        // Continues the same counter, so each run writes a title the file has not held before.
        v2.Title = "晴天 " + std::to_string(++n);
        saveID3V1ToFile(path, v1);
        saveID3V2ToFile(path, v2);
        saveAPETagToFile(path, ape);
    });
    std::printf("for comparison, the three writers one after another: %.2f ms\n", three);
    return 0;
}
