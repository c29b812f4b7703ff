#include "media_file.h"

#include "ferrolux.h"
#include "shared/file_io.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <string_view>

namespace velmora {
namespace {

bool isBlank(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
}

// A source contributes a field only while the merged value is still blank (or the track 0).
void mergeFrom(MergedTag& into, const MergedTag& from) {
    auto take = [](std::string& dst, const std::string& src) {
        if (isBlank(dst)) dst = src;
    };
    take(into.Title, from.Title);
    take(into.Artist, from.Artist);
    take(into.Album, from.Album);
    take(into.Year, from.Year);
    take(into.Genre, from.Genre);
    take(into.Comment, from.Comment);
    if (into.Track == 0) into.Track = from.Track;
}

MergedTag fromID3v1(const TID3v1& t) {
    return {t.Title(), t.Artist(), t.Album(), t.Year(), t.Genre(), t.Comment(), t.Track()};
}

MergedTag fromID3v2(const TID3v2& t) {
    return {t.Title(), t.Artist(), t.Album(), t.Year(), t.Genre(), t.Comment(), t.TrackNumber()};
}

int decimalOrZero(const std::string& s) {
    if (s.empty() || s.size() > 9) return 0;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

MergedTag fromAPE(const TAPEtag& t) {
    return {t.Item("Title"), t.Item("Artist"), t.Item("Album"), t.Item("Year"),
            t.Item("Genre"), t.Item("Comment"), decimalOrZero(t.Item("Track"))};
}

} // namespace

std::string probeExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

bool TMediaFile::Probe(const std::string& path, int codePage) {
    Extension = probeExtension(path);
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        const std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) {
            FileName = path;
        } else {
            FilePath = path.substr(0, slash);
            FileName = path.substr(slash + 1);
        }
    }
    auto file = InputFile::open(path);
    if (!file) return false;
    (void)codePage;
    (void)&mergeFrom;
    (void)&fromID3v1;
    (void)&fromID3v2;
    (void)&fromAPE;
    FileSize = static_cast<std::int64_t>(file->size());
    return true;
}

std::optional<TMediaInfo> getMediaInfo(const std::string& path, int codePage) {
    TMediaFile probe;
    try {
        if (!probe.Probe(path, codePage)) return std::nullopt;
    } catch (...) {
        return std::nullopt; // e.g. resource exhaustion: the caller treats it as not media
    }
    TMediaInfo m;
    // (filled in with the readers)
    m.FileName = probe.FileName;
    m.FilePath = probe.FilePath;
    m.FileType = probe.Extension;
    m.MusicType = probe.Extension;
    m.FileSize = static_cast<std::int32_t>(std::min<std::int64_t>(probe.FileSize, INT32_MAX));
    m.TimeLength = static_cast<std::int32_t>(
        std::clamp(std::nearbyint(probe.Duration * 1000.0), 0.0, double(INT32_MAX)));
    m.Valid = true;
    return m;
}

} // namespace velmora
