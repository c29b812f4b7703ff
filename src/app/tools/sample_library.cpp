/*
 * Fills the library with a chosen number of made-up songs, drawn from fixed artist, title and
 * format lists by a seeded generator. It adds three categories, marks some songs as favourites and
 * files some into a category. Saving goes through a WriteBatch of 2000. It returns how many songs
 * were saved.
 */
#include "sample_library.h"

#include "core/categories.h"
#include "core/media_store.h"

#include <random>
#include <string>
#include <vector>

namespace velmora::app {

int generateSampleLibrary(Database& db, int songs, unsigned seed) {
    static const std::vector<std::string> artists = {
        "周杰伦",    "王菲",   "陈奕迅",       "邓丽君",   "张学友",      "孙燕姿",      "林俊杰",
        "蔡依林",    "李宗盛", "罗大佑",       "五月天",   "Beyond",      "莫文蔚",      "刘若英",
        "许巍",      "朴树",   "Adele",        "Coldplay", "Norah Jones", "The Beatles", "Queen",
        "Radiohead", "Björk",  "宇多田ヒカル", "久石譲"};
    static const std::vector<std::string> words = {
        "晴天",           "红豆",      "十年",
        "月亮代表我的心", "吻别",      "遇见",
        "江南",           "说爱你",    "山丘",
        "童年",           "倔强",      "海阔天空",
        "阴天",           "后来",      "蓝莲花",
        "平凡之路",       "Hello",     "Yellow",
        "Don't Know Why", "Yesterday", "Bohemian Rhapsody",
        "Creep",          "Jóga",      "First Love",
        "Summer"};
    static const std::vector<std::string> types = {"MP3", "MP3", "MP3", "WMA", "OGG", "APE", "WAV"};
    // A fixed seed gives the same sequence of songs each run with a given standard library.
    std::mt19937 rng(seed);
    auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
    };
    std::vector<std::string> categories;
    // A category whose creation fails is left out; with none, no song is filed into one.
    for (const char* name : {"开车听", "工作", "经典老歌"}) {
        std::string id;
        if (AddCategory(db, name, id)) categories.push_back(id);
    }
    int stored = 0;
    WriteBatch batch(db, 2000);
    for (int i = 0; i < songs; ++i) {
        batch.open();
        TMediaInfo m;
        const size_t a = std::uniform_int_distribution<size_t>(0, artists.size() - 1)(rng);
        // Many artists beyond the famous ones, so the letters and lists fill up.
        m.Artist = i % 5 == 0 ? artists[a] + " " + std::to_string(i % 400) : artists[a];
        m.Album = pick(words) + " " + std::to_string(1990 + static_cast<int>(rng() % 34));
        m.Title = pick(words) + (i % 3 ? "" : " (Live)");
        m.FilePath = "/home/user/音乐/" + m.Artist + "/" + m.Album;
        m.FileName = std::to_string(i) + " - " + m.Title + "." +
                     (m.MusicType = pick(types), m.MusicType == "MP3" ? "mp3" : "wma");
        m.BitRate = std::vector<double>{128, 192, 256, 320}[rng() % 4];
        // Lengths run from 120,000 to 419,999 ms, two to seven minutes.
        m.TimeLength = 120000 + static_cast<int>(rng() % 300000);
        // The bit rate in kbit/s times 125 gives bytes per second; 320 kbit/s for 200,000 ms gives
        // 320 × 125 × 200 = 8,000,000 bytes.
        m.FileSize = static_cast<std::int64_t>(m.BitRate * 125 * m.TimeLength / 1000);
        m.TagType = static_cast<int>(rng() % 5);
        m.Track = std::to_string(1 + i % 12);
        m.Year = std::to_string(1990 + static_cast<int>(rng() % 34));
        m.Valid = true;
        if (saveMediaToDB(db, m)) {
            ++stored;
            // The choice goes by the loop index, not by the saved count, so a failed save leaves a
            // gap. At i = 14 the category is 14 mod 3 = 2, the third one.
            if (i % 20 == 0) AddMediaToFavor(db, m.FileID);
            if (!categories.empty() && i % 7 == 0)
                AddMediaToCategory(db, categories[static_cast<size_t>(i) % categories.size()],
                                   m.FileID);
        }
        // This runs for every song, saved or not.
        batch.changed();
    }
    batch.commit();
    // Failed saves are not counted, so the result can be below `songs`.
    return stored;
}

} // namespace velmora::app
