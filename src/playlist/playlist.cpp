#include "playlist.h"

#include "shared/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The whole text in one atomic replace: a failure leaves the old file (or no file) behind, never
// a part-written one.
Result replaceFile(const std::string& path, const std::string& bytes) {
    return writeFileAtomically(path, [&](OutputFile& out) {
        return out.write(bytes) ? Result::success() : Result::failure(path + ": cannot write");
    });
}

} // namespace

Result writePlaylist(const std::string& path, const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& f : files) {
        if (f.find_first_of("\r\n") != std::string::npos)
            return Result::failure(
                "a path holds a line break and cannot be written to a playlist: " + f);
        text += f;
        text += "\r\n";
    }
    return replaceFile(path, text);
}

Result readPlaylist(const std::string& path, PlaylistEntries& out) {
    out = {};
    std::string error;
    const auto file = InputFile::open(path, &error);
    if (!file) return Result::failure(path + ": " + (error.empty() ? "cannot open" : error));
    if (file->size() > kMaxPlaylistBytes)
        return Result::failure(path + ": too large for a playlist");
    std::string text;
    if (!file->readExact(0, static_cast<std::size_t>(file->size()), text))
        return Result::failure(path + ": read error");
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);

    std::error_code ec;
    const fs::path folder = fs::absolute(fs::path(path), ec).parent_path();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Lines are taken exactly as they stand: no trimming, so a trailing space is part of
        // the name.
        fs::path candidate(line);
        if (!line.empty() && candidate.is_relative())
            candidate = (folder / candidate).lexically_normal();
        if (line.empty() || line.find('\0') != std::string::npos ||
            !fs::is_regular_file(candidate, ec)) {
            ++out.Skipped;
            continue;
        }
        out.Files.push_back(candidate.string());
    }
    return Result::success();
}

} // namespace velmora
