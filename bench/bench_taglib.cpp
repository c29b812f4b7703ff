// Probing speed of the tag library against TagLib on one generated corpus, in the same run, plus
// the memory and I/O bounds of probing a 1 GB file and re-saving a tag in a 500 MB file.
//
//   bench_taglib [--files N] [--rounds R]
#include "bench_util.h"
#include "fixtures_asf.h"
#include "fixtures_id3.h"
#include "fixtures_mpeg.h"
#include "fixtures_streams.h"
#include "taglib/ferrolux.h"
#include "test_files.h"

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace velmora;
using namespace velmora::bench;

namespace {

// Writes mp3Count MP3 files, each with an ID3v2.3 tag of six text frames (the artist in UTF-16),
// 120 MPEG frames and an ID3v1 tag at the end. It then writes max(1, mp3Count / 20) each of WMA,
// Ogg Vorbis and WAV, and returns every path in write order. With the default 2000 that makes 2000
// + 3 * 100 = 2300 files.
std::vector<std::string> makeCorpus(const test::TempDir& dir, int mp3Count) {
    std::vector<std::string> files;
    for (int i = 0; i < mp3Count; ++i) {
        const std::string n = std::to_string(i);
        const std::string body =
            test::id3v2Frame(3, "TIT2", test::legacyText("Title " + n)) +
            test::id3v2Frame(3, "TPE1", test::utf16Text("周杰伦")) +
            test::id3v2Frame(3, "TALB", test::legacyText("Album " + n)) +
            test::id3v2Frame(3, "TRCK", test::legacyText(std::to_string(i % 20 + 1))) +
            test::id3v2Frame(3, "TYER", test::legacyText("2004")) +
            test::id3v2Frame(3, "TCON", test::legacyText("Pop"));
        test::MpegFileSpec spec;
        spec.frames = 120;
        // Every fourth file (i = 0, 4, 8, …) gets a Xing VBR header, so a quarter of the MP3s
        // carry one and the rest none.
        spec.vbr = i % 4 == 0 ? test::VbrKind::Xing : test::VbrKind::None;
        spec.leading = test::id3v2Tag(3, body, 256);
        spec.trailing =
            test::id3v1Tag(test::Id3v1Fields{"Title " + n, "Artist", "Album", "2004", "", 1, 13});
        files.push_back(dir.write("mp3/" + n + ".mp3", test::buildMpegFile(spec)));
    }
    // At least one file of each other type is written even below 20 MP3s: for 10, 10 / 20 is 0,
    // which is raised to 1.
    const int others = std::max(1, mp3Count / 20);
    for (int i = 0; i < others; ++i) {
        const std::string n = std::to_string(i);
        test::WmaFileSpec wma;
        wma.title = "WMA " + n;
        wma.dataBytes = 40000;
        files.push_back(dir.write("wma/" + n + ".wma", test::buildWmaFile(wma)));
        test::OggVorbisSpec ogg;
        ogg.comments = {"TITLE=Ogg " + n, "ARTIST=Someone", "TRACKNUMBER=3"};
        ogg.audioBytes = 40000;
        files.push_back(dir.write("ogg/" + n + ".ogg", test::oggVorbisFile(ogg)));
        test::WavSpec wav;
        files.push_back(dir.write("wav/" + n + ".wav", test::wavFile(wav)));
    }
    return files;
}

// Keeps the optimiser from dropping the work.
std::size_t g_sink = 0;

// Wall-clock seconds for one getMediaInfo pass over every file. Adding the title length and
// TimeLength to g_sink makes each result used; a file that gives no record adds nothing.
double probeOurs(const std::vector<std::string>& files) {
    const double t0 = nowSeconds();
    for (const auto& f : files) {
        const auto m = getMediaInfo(f);
        if (m) g_sink += m->Title.size() + static_cast<std::size_t>(m->TimeLength);
    }
    return nowSeconds() - t0;
}

// The TagLib side of probeOurs: FileRef reads audio properties in Average mode, and both the tag
// fields and the properties feed g_sink. A file TagLib cannot open is skipped, but its attempt
// still counts in the time.
double probeTagLib(const std::vector<std::string>& files) {
    const double t0 = nowSeconds();
    for (const auto& f : files) {
        TagLib::FileRef ref(f.c_str(), true, TagLib::AudioProperties::Average);
        if (ref.isNull()) continue;
        if (const TagLib::Tag* t = ref.tag())
            g_sink += t->title().size() + t->artist().size() + t->album().size() + t->track();
        if (const TagLib::AudioProperties* p = ref.audioProperties())
            g_sink += static_cast<std::size_t>(p->lengthInMilliseconds() + p->bitrate() +
                                               p->sampleRate());
    }
    return nowSeconds() - t0;
}

// A sparse file of `size` bytes that starts with `head`.
void makeSparse(const std::string& path, const std::string& head, std::uint64_t size) {
    // Writes head, then truncate extends the file to size; every byte past head reads as zero.
    test::writeFile(path, head);
    // A failed truncate only prints an error, and the run goes on with the shorter file.
    if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) std::perror("truncate");
}

} // namespace

int main(int argc, char** argv) {
    int count = 2000, rounds = 3;
    // Options are read in pairs, so an unknown option skips its value too, and a last option
    // without a value is ignored. atoi turns a non-number into 0.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--files")) count = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
    }
    test::TempDir dir;
    const auto files = makeCorpus(dir, count);
    std::printf("corpus: %zu files (%d MP3 with ID3v2 and ID3v1; WMA, Ogg, WAV)\n", files.size(),
                count);
    probeOurs(files); // warm the page cache
    probeTagLib(files);
    // Each reader keeps its fastest round, and 1e9 seconds is a start that any real round beats.
    // With --rounds 0 both stay at 1e9, and the rates come out near zero.
    double ours = 1e9, theirs = 1e9;
    for (int r = 0; r < rounds; ++r) {
        ours = std::min(ours, probeOurs(files));
        theirs = std::min(theirs, probeTagLib(files));
    }
    // Rates come from the best round: 2300 files in 0.5 s gives 4600 files/s. A ratio above 1
    // means getMediaInfo was faster than TagLib.
    const double oursRate = static_cast<double>(files.size()) / ours;
    const double theirRate = static_cast<double>(files.size()) / theirs;
    std::printf("getMediaInfo: %.0f files/s\nTagLib FileRef: %.0f files/s\nratio: %.2fx\n",
                oursRate, theirRate, oursRate / theirRate);

    // Probing a 1 GB file reads headers and tags only.
    test::MpegFileSpec spec;
    spec.frames = 50;
    spec.leading = test::id3v2Tag(3, test::id3v2Frame(3, "TIT2", test::legacyText("Big")), 0);
    const std::string big = dir.file("big.mp3");
    // 1ull << 30 is 1073741824 bytes, of which only the built MPEG data at the start is not zero.
    makeSparse(big, test::buildMpegFile(spec), 1ull << 30);
    // The rchar and resident-memory differences around this single call show how much the probe
    // reads and keeps; rchar also counts bytes served from the page cache.
    const long rssBefore = currentRssKiB();
    const std::uint64_t readBefore = bytesRead();
    const auto info = getMediaInfo(big);
    std::printf("1 GB probe: %s, %.1f KiB read, resident memory %+ld KiB\n", info ? "ok" : "failed",
                static_cast<double>(bytesRead() - readBefore) / 1024.0,
                currentRssKiB() - rssBefore);

    // Re-saving an ID3v2 tag that no longer fits rebuilds a 500 MB file in bounded memory.
    const std::string large = dir.file("large.mp3");
    // 500ull << 20 is 524288000 bytes. It reuses spec, so the old tag holds only the one short
    // TIT2 frame.
    makeSparse(large, test::buildMpegFile(spec), 500ull << 20);
    TID3V2Taglib tag;
    tag.Valid = true;
    tag.Title = "A much longer title that no longer fits in the old tag";
    // A 4000-character comment with a longer title makes the new tag much larger than the
    // one-frame tag already in the file.
    tag.Comment = std::string(4000, 'c');
    // The peak is a high-water mark, so the difference is the most memory held at any moment
    // during the save. It reads 0 when the save stays under an earlier peak, such as one from the
    // corpus passes.
    const long peakBefore = peakRssKiB();
    const double t0 = nowSeconds();
    const Result r = saveID3V2ToFile(large, tag);
    std::printf("500 MB ID3v2 rebuild: %s in %.2f s, peak memory grew %ld KiB\n",
                r ? "ok" : r.error.c_str(), nowSeconds() - t0, peakRssKiB() - peakBefore);
    // Exits with 1 when g_sink is still 0, meaning no pass of either reader produced anything.
    return g_sink == 0 ? 1 : 0;
}
