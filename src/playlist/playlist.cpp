#include "playlist.h"

#include "shared/codepage.h"
#include "shared/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The file a line names, trying in turn: the line as it stands; with Windows' backslashes as
// "/"; a root path without a drive letter also below the playlist's folders (on Windows it
// names a file on the playlist's drive); and each of these with the line decoded from the legacy
// code page when it is not UTF-8 (a playlist written on Windows). Empty when none exists.
std::string resolveLine(const std::string& line, const fs::path& folder, int codePage) {
    std::vector<std::string> spellings{line};
    if (!isValidUtf8(line)) {
        const std::string decoded = decodeLegacy(line, codePage);
        if (decoded != line) spellings.push_back(decoded);
    }
    for (const std::string& spelling : spellings) {
        std::string slashed = spelling;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        std::vector<std::string> forms{spelling};
        if (slashed != spelling) forms.push_back(slashed);
        for (const std::string& form : forms) {
            fs::path candidate(form);
            if (candidate.is_relative()) candidate = (folder / candidate).lexically_normal();
            if (isFile(candidate)) return candidate.string();
            // Rooted at the playlist's drive, which is mounted at one of the playlist's
            // folders here: tried from the nearest up.
            if (form == slashed && slashed != spelling && form[0] == '/') {
                const fs::path rest = fs::path(form.substr(1)).lexically_normal();
                for (fs::path up = folder; !up.empty(); up = up.parent_path()) {
                    if (isFile(up / rest)) return (up / rest).string();
                    if (up == up.root_path()) break;
                }
            }
        }
    }
    return {};
}

} // namespace

Result readPlaylist(const std::string& path, PlaylistEntries& out, int codePage) {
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
        std::string found;
        if (!line.empty() && line.find('\0') == std::string::npos)
            found = resolveLine(line, folder, codePage);
        if (found.empty()) {
            ++out.Skipped;
            if (!line.empty() && line[0] != '#') ++out.NotFound;
            continue;
        }
        out.Files.push_back(found);
    }
    return Result::success();
}

} // namespace velmora
