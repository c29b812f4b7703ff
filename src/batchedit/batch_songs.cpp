/*
 * Loads the selected songs' stored locations from the library in chunked queries, then reads each
 * file's tags (or only checks that it exists) on a few threads through forEachOnThreads, which
 * other batch loops also use. All database reads finish inside the snapshot before any file is
 * read, and the threaded pass touches only the songs vector, each index exactly once. The rest
 * names and tallies outcomes and reads a names file into lines. The encoding is picked from a
 * byte-order mark, from UTF-8 validity, or else from the legacy code page.
 */
#include "batch_songs.h"

#include "taglib/ferrolux.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <unordered_map>

#include <sys/stat.h>

namespace velmora::batch {

std::vector<Song> loadSongs(Database& db, const std::vector<std::int64_t>& ids, int codePage,
                            std::vector<std::int64_t>* unknown, SongRead read) {
    // The rows in chunks of identifiers, not one query per song. Every chunk has the same
    // statement (a short last chunk repeats its last identifier), so one is prepared and kept.
    std::unordered_map<std::int64_t, std::pair<std::string, std::string>> stored;
    constexpr std::size_t kChunk = 256;
    // The text is built once per process with exactly kChunk placeholders, so every chunk binds
    // all 256 slots.
    static const std::string sql = [] {
        std::string text = "SELECT ID, FilePath, FileName FROM SongList WHERE ID IN (?";
        for (std::size_t i = 1; i < kChunk; ++i)
            text += ",?";
        return text + ")";
    }();
    {
        ReadSnapshot snapshot(db);
        for (std::size_t at = 0; at < ids.size(); at += kChunk) {
            const std::size_t n = std::min(kChunk, ids.size() - at);
            Query q = db.prepare(sql);
            for (std::size_t i = 0; i < kChunk; ++i)
                q.bind(static_cast<int>(i + 1), ids[at + std::min(i, n - 1)]);
            // try_emplace keeps the first row for an identifier; a duplicate in ids still yields
            // one Song per occurrence in the loop below.
            while (q.next())
                stored.try_emplace(q.integer(0), q.text(1), q.text(2));
        }
    }
    std::vector<Song> songs;
    songs.reserve(ids.size());
    // Walks ids rather than the map, so the result keeps the caller's order.
    for (std::int64_t id : ids) {
        const auto it = stored.find(id);
        if (it == stored.end()) {
            if (unknown) unknown->push_back(id);
            continue;
        }
        // values starts empty; only the threaded pass below can fill it.
        songs.push_back({id, it->second.first, it->second.second, std::nullopt});
    }
    // Reading the files is the slow part.
    forEachOnThreads(songs.size(), [&](std::size_t i) {
        Song& s = songs[i];
        // Presence sets empty but present values for a regular file, so "values set" means "file
        // there"; a missing path or a directory leaves nullopt.
        if (read == SongRead::Presence) {
            struct stat st {};
            if (::stat(s.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
                s.values = fileops::PlaceholderValues{};
        } else if (const auto media = getMediaInfo(s.path(), codePage)) {
            s.values = placeholderValues(*media);
        }
    });
    return songs;
}

void forEachOnThreads(std::size_t count, const std::function<void(std::size_t)>& work) {
    // Under 64 items only the calling thread works; otherwise hardware_concurrency is clamped to
    // 2..4, so a reported 0 becomes 2 and 16 becomes 4.
    const std::size_t threads =
        count < 64 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4);
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        // Small runs of consecutive items, taken in turn.
        constexpr std::size_t kRun = 32;
        // Each fetch_add claims the next 32 indices. With count 100 the claims are 0, 32, 64 and
        // 96; the one at 96 runs 96..99, and any later claim (128) ends that thread's loop. work
        // must tolerate concurrent calls on distinct indices.
        for (std::size_t at; (at = next.fetch_add(kRun)) < count;)
            for (std::size_t i = at; i < std::min(at + kRun, count); ++i)
                work(i);
    };
    std::vector<std::thread> others;
    for (std::size_t t = 1; t < threads; ++t)
        others.emplace_back(run);
    // The caller works alongside the others and returns only after all have joined.
    run();
    for (std::thread& t : others)
        t.join();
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
    // Reached only by a value outside the four enumerators.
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
    // Empty reasons are not counted, so reasons holds only explained outcomes.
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
    // Reading to the end sets eof and fail normally; only bad() marks a read error.
    if (in.bad()) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    std::string text;
    auto starts = [&](const char* bom, std::size_t n) {
        return bytes.size() >= n && bytes.compare(0, n, bom, n) == 0;
    };
    // The UTF-8 mark is checked first, then FF FE (passed false) and FE FF (passed true).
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
    // Example: "a\r\nb\n" gives "a" and "b"; the final newline leaves start at the end, so no
    // empty last line; "a\n\nb" keeps the empty middle line; an empty file gives no lines.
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
