#include "batch_songs.h"

#include "taglib/ferrolux.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace velmora::batch {

std::vector<Song> loadSongs(Database& db, const std::vector<std::int64_t>& ids, int codePage,
                            std::vector<std::int64_t>* unknown) {
    std::vector<Song> songs;
    songs.reserve(ids.size());
    {
        ReadSnapshot snapshot(db);
        for (std::int64_t id : ids) {
            Query q = db.prepare("SELECT FilePath, FileName FROM SongList WHERE ID = ?");
            q.bind(1, id);
            if (!q.next()) {
                if (unknown) unknown->push_back(id);
                continue;
            }
            songs.push_back({id, q.text(0), q.text(1), std::nullopt});
        }
    }
    // Reading the files is the slow part: two threads, each taking every other song.
    auto probe = [&](std::size_t first) {
        for (std::size_t i = first; i < songs.size(); i += 2)
            songs[i].media = getMediaInfo(songs[i].path(), codePage);
    };
    if (songs.size() > 64) {
        std::thread other(probe, 1);
        probe(0);
        other.join();
    } else {
        for (std::size_t i = 0; i < songs.size(); ++i)
            songs[i].media = getMediaInfo(songs[i].path(), codePage);
    }
    return songs;
}

fileops::PlaceholderValues placeholderValues(const TMediaInfo& m) {
    return {m.Artist, m.Title, m.Track, m.Album, m.Year, m.Comment};
}

const char* outcomeName(Outcome o) {
    switch (o) {
    case Outcome::Done:
        return "done";
    case Outcome::Unchanged:
        return "unchanged";
    case Outcome::Skipped:
        return "skipped";
    case Outcome::Failed:
        return "failed";
    }
    return "failed";
}

void RunCounts::add(Outcome o, const std::string& reason) {
    switch (o) {
    case Outcome::Done:
        ++done;
        break;
    case Outcome::Unchanged:
        ++unchanged;
        break;
    case Outcome::Skipped:
        ++skipped;
        break;
    case Outcome::Failed:
        ++failed;
        break;
    }
    if (!reason.empty()) ++reasons[reason];
}

std::optional<std::vector<std::string>> readNamesFile(const std::string& path, int codePage,
                                                      std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    std::string text;
    auto starts = [&](const char* bom, std::size_t n) {
        return bytes.size() >= n && bytes.compare(0, n, bom, n) == 0;
    };
    if (starts("\xEF\xBB\xBF", 3))
        text = bytes.substr(3);
    else if (starts("\xFF\xFE", 2))
        text = utf16ToUtf8(std::string_view(bytes).substr(2), false);
    else if (starts("\xFE\xFF", 2))
        text = utf16ToUtf8(std::string_view(bytes).substr(2), true);
    else if (isValidUtf8(bytes))
        text = bytes;
    else
        text = decodeLegacy(bytes, codePage);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

} // namespace velmora::batch
