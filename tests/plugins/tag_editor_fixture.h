// A library in a scratch folder with songs built in the test, for the tag editor's tests.
#pragma once

#include "core/halvorn.h"
#include "fixtures_ape.h"
#include "fixtures_asf.h"
#include "fixtures_flac.h"
#include "fixtures_id3.h"
#include "fixtures_mpeg.h"
#include "fixtures_streams.h"
#include "test_files.h"

#include "taglib/ferrolux.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace velmora::test {

// An MP3 with the tags asked for: ID3v2 title/artist/track, an APE tag, ID3v1 with genre 0.
inline std::string mp3With(bool id3v2, bool ape, bool id3v1) {
    std::string head, tail;
    if (id3v2)
        head = id3v2Tag(3,
                        id3v2Frame(3, "TIT2", utf16Text("七里香")) +
                            id3v2Frame(3, "TPE1", utf16Text("周杰伦")) +
                            id3v2Frame(3, "TRCK", legacyText("5")) +
                            id3v2Frame(3, "TLAN", legacyText("chi")),
                        200);
    if (ape) tail += apeTag({{"Title", "APE title"}, {"Artist", "APE artist"}, {"Cover", "pic"}});
    if (id3v1) tail += id3v1Tag({"V1 title", "V1 artist", "V1 album", "1999", "V1 comment", 7, 0});
    return head + mpegFrames(MpegFrameSpec{}, 6) + tail;
}

// A short Monkey's Audio stream (one second), without tags.
inline std::string monkeyAudio() {
    MonkeySpec spec;
    spec.totalFrames = 1;
    spec.finalFrameBlocks = 44100;
    spec.audioBytes = 3000;
    return monkeyStream(spec);
}

class TagEditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        db = openMediaLibrary((dir.path() / "data").string(), &error);
        ASSERT_TRUE(db) << error;
    }

    // Writes the file (in `folder` below the scratch folder) and stores it; its identifier.
    std::int64_t add(const std::string& name, const std::string& bytes,
                     const std::string& folder = "music") {
        std::filesystem::create_directories(dir.path() / folder);
        const std::string path = dir.write(folder + "/" + name, bytes);
        auto m = getMediaInfo(path, 936);
        EXPECT_TRUE(m) << path;
        if (!m) return 0;
        EXPECT_TRUE(saveMediaToDB(*db, *m));
        return std::stoll(m->FileID);
    }
    std::string pathOf(const std::string& name, const std::string& folder = "music") const {
        return dir.file(folder + "/" + name);
    }
    std::string column(std::int64_t id, const std::string& column) {
        Query q = db->prepare("SELECT " + column + " FROM SongList WHERE ID = ?");
        q.bindAll(id);
        return q.next() ? q.text(0) : std::string("<no row>");
    }

    TempDir dir;
    std::unique_ptr<Database> db;
};

} // namespace velmora::test
