// Mutated copies of well-formed files of every format must never crash, hang or allocate without
// bound: each probe gives a record or nothing, and each save either succeeds or leaves the file
// exactly as it was. Runs under AddressSanitizer and UndefinedBehaviorSanitizer in CI.
#include "fixtures_ape.h"
#include "fixtures_asf.h"
#include "fixtures_id3.h"
#include "fixtures_mpeg.h"
#include "fixtures_streams.h"
#include "taglib/ferrolux.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <random>

using namespace velmora;
using namespace velmora::test;

namespace {

// One starting file, built in memory and written under name, so that its reader is chosen as it
// would be for a real file of that kind.
struct Seed {
    const char* name; // file name, so the extension picks the reader
    std::string bytes;
};

std::vector<Seed> seeds() {
    const std::string v2 = id3v2Tag(
        3, id3v2Frame(3, "TIT2", legacyText("Title")) + id3v2Frame(4, "TPE1", utf16Text("周杰伦")),
        32);
    const std::string v24 = id3v2Tag(4, id3v2Frame(4, "TIT2", utf8Text("七里香")) +
                                            id3v2Frame(4, "COMM", legacyComment("eng", "", "c")));
    const std::string v1 = id3v1Tag(Id3v1Fields{"Title", "Artist", "Album", "2004", "", 3, 17});
    const std::string lyrics =
        lyrics3Block({{"ETT", std::string(40, 'T')}, {"LYR", "[00:01.00]la"}});
    MpegFileSpec mp3;
    mp3.frames = 12;
    mp3.leading = v2;
    mp3.trailing = apeTag({{"Title", "APE"}}) + lyrics + v1;
    MpegFileSpec vbr;
    vbr.frames = 8;
    vbr.vbr = VbrKind::Xing;
    vbr.leading = v24;
    MonkeySpec monkey;
    monkey.totalFrames = 3;
    OggVorbisSpec ogg;
    ogg.comments = {"TITLE=Ogg", "ARTIST=周杰伦", "TRACKNUMBER=2/9"};
    ogg.audioBytes = 3000;
    TwinVQSpec vqf;
    vqf.chunks = {{"NAME", "VQ"}, {"AUTH", "Someone"}};
    WavSpec wav;
    wav.before = {{"LIST", std::string(30, 'x')}, {"fact", std::string(4, '\0')}};
    WmaFileSpec wma;
    wma.descriptors = {AsfDescriptor::text("WM/AlbumTitle", "Album"),
                       AsfDescriptor::dword("WM/Track", 3)};
    wma.dataBytes = 512;
    return {
        {"a.mp3", buildMpegFile(mp3)},
        {"b.mp3", buildMpegFile(vbr)},
        {"c.wma", buildWmaFile(wma)},
        {"d.ape", v2 + monkeyStream(monkey) + apeTag({{"Album", "A"}, {"Track", "4"}}) + v1},
        {"e.ogg", oggVorbisFile(ogg)},
        {"f.vqf", twinVqFile(vqf)},
        {"g.wav", wavFile(wav)},
    };
}

// Flip, overwrite with extreme values, truncate, or duplicate a slice.
std::string mutate(const std::string& in, std::mt19937& rng) {
    std::string s = in;
    // Guards n == 0, because a range from 0 to n - 1 would then wrap around to the largest size_t;
    // otherwise each draw is uniform in [0, n).
    auto pick = [&](std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    // Makes one to four edits; the loop stops early once a truncation has emptied the string,
    // because every case needs a valid index.
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits && !s.empty(); ++e) {
        const std::size_t at = pick(s.size());
        switch (pick(6)) {
        case 0:
            s[at] = static_cast<char>(s[at] ^ (1 << pick(8)));
            break;
        case 1:
            s[at] = '\xFF';
            break;
        case 2:
            // Near the end, fewer than four bytes are replaced but all four are written, so the
            // file grows: with size 10 and at 8, two bytes give way to four and the size becomes
            // 12.
            s.replace(at, std::min<std::size_t>(4, s.size() - at),
                      std::string("\xFF\xFF\xFF\x7F", 4));
            break;
        case 3:
            s.replace(at, std::min<std::size_t>(4, s.size() - at), std::string(4, '\0'));
            break;
        case 4:
            // at may be 0, which empties the file and ends the edits.
            s.resize(at);
            break;
        default:
            // Copies up to 63 bytes from a random position (substr stops at the end of the string)
            // and inserts them at at; a length of 0 inserts nothing.
            s.insert(at, s.substr(pick(s.size()), pick(64)));
            break;
        }
    }
    return s;
}

} // namespace

TEST(Mutation, ProbesAndSavesSurviveDamagedFiles) {
    TempDir dir;
    // A fixed seed produces the same damaged files on every run, so a failure can be reproduced
    // from the seed name and round number it reports.
    std::mt19937 rng(20261213);
    TID3V2Taglib v2;
    v2.Valid = true;
    v2.Title = "新标题";
    v2.Track = "7";
    TID3V1Taglib v1;
    v1.Valid = true;
    v1.Title = "New";
    TAPETaglib ape;
    ape.Valid = true;
    ape.Artist = "新";
    TWMATaglib wma;
    wma.Valid = true;
    wma.Title = "New";
    const int rounds = 150;
    for (const Seed& seed : seeds()) {
        // The undamaged seed must read, so that any later failure comes from the damage and not
        // from the fixture.
        ASSERT_TRUE(getMediaInfo(dir.write(seed.name, seed.bytes))) << seed.name;
        for (int i = 0; i < rounds; ++i) {
            const std::string damaged = mutate(seed.bytes, rng);
            // Each round overwrites the single file for this seed, so the folder holds one file
            // per seed.
            const std::string path = dir.write(seed.name, damaged);
            const auto info = getMediaInfo(path);
            if (info) {
                EXPECT_GE(info->TimeLength, 0);
                EXPECT_GE(info->FileSize, 0);
            }
            // Saves run on every fifth round and rotate through four writers by i / 5 % 4: rounds
            // 0, 5, 10 and 15 use ID3v2, ID3v1, APE and WMA, and round 20 starts over. Writers
            // therefore also meet formats they do not belong to.
            if (i % 5 != 0) continue;
            const int kind = i / 5 % 4;
            const Result r = kind == 0   ? saveID3V2ToFile(path, v2)
                             : kind == 1 ? saveID3V1ToFile(path, v1)
                             : kind == 2 ? saveAPETagToFile(path, ape)
                                         : saveWMATagToFile(path, wma);
            // A refused save must leave the damaged bytes exactly as they were written.
            if (!r) {
                EXPECT_EQ(readFile(path), damaged)
                    << seed.name << " round " << i << ": " << r.error;
            } else {
                // A successful save must not turn a file that read before into one that no longer
                // reads.
                EXPECT_TRUE(getMediaInfo(path) || !info) << seed.name << " round " << i;
            }
        }
    }
    // Nothing but the seed files is left in the folder: no temporary files.
    std::size_t entries = 0;
    // The count relies on each seed having its own name, so any extra entry is a file left behind
    // by a save.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, seeds().size());
}
