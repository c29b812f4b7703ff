/*
 * Builds the list of accepted media extensions and answers whether a file name is supported and
 * whether it is audio or video. getFilterList gathers (kind, description, extension) triples from
 * the Qt MIME database plus a fixed list of tag-readable formats, then hands them to
 * buildFilterList. buildFilterList folds them into entries of ";"-separated "*.ext" patterns, one
 * per description. checkFileSupported and getFileType match a file's extension against those
 * patterns. Playlist extensions are dropped when building and refused when checking.
 */
#include "file_types.h"

#include "text_rules.h"

#include <QMimeDatabase>

#include <algorithm>

namespace velmora {
namespace {

// True when one of the ";"-separated patterns is `pattern` exactly: "*.mo" is not "*.mod".
bool listsPattern(const std::string& extensions, const std::string& pattern) {
    size_t start = 0;
    // Using <= lets the last piece be compared too: for "*.mp3;*.mp2" and "*.mp2", piece [0,5)
    // fails, start becomes 6, end becomes 11 and [6,11) matches.
    while (start <= extensions.size()) {
        size_t end = extensions.find(';', start);
        if (end == std::string::npos) end = extensions.size();
        if (extensions.compare(start, end - start, pattern) == 0) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

bool isPlaylistExtension(const std::string& extension) {
    static const char* const kPlaylists[] = {"m3u", "m3u8", "pls", "xspf", "asx", "wpl"};
    const std::string e = text::asciiLower(extension);
    return std::any_of(std::begin(kPlaylists), std::end(kPlaylists),
                       [&](const char* p) { return e == p; });
}

TFilterList buildFilterList(const std::vector<TContentTypeExtension>& found) {
    TFilterList list;
    for (const TContentTypeExtension& x : found) {
        // Only extensions with a leading dot and at least one character after it are kept.
        if (x.Extension.size() < 2 || x.Extension[0] != '.') continue;
        if (isPlaylistExtension(x.Extension.substr(1))) continue;
        std::string pattern;
        // Each dot becomes "*.", so ".mp3" gives "*.mp3".
        for (char c : x.Extension) {
            if (c == '.')
                pattern += "*.";
            else
                pattern += c;
        }
        bool placed = false;
        // Entries are tried in order. The pattern is dropped when an entry already lists it, or
        // appended to an entry with the same description, whichever comes first; otherwise it
        // starts a new entry.
        for (TSupportTypeInfo& entry : list) {
            if (listsPattern(entry.Extensions, pattern)) {
                placed = true;
                break;
            }
            if (entry.Description == x.Description) {
                entry.Extensions += ";" + pattern;
                placed = true;
                break;
            }
        }
        if (!placed) list.push_back({x.FileType, x.Description, pattern});
    }
    // Stable, so entries whose descriptions differ only in Latin case keep the order they were
    // built in.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return text::asciiLower(a.Description) < text::asciiLower(b.Description);
    });
    // Added after sorting, so the sort compares bare descriptions: "MP3 audio" with "*.mp3;*.mp2"
    // becomes "MP3 audio(*.mp3;*.mp2)".
    for (TSupportTypeInfo& entry : list)
        entry.Description += "(" + entry.Extensions + ")";
    return list;
}

TFilterList getFilterList() {
    std::vector<TContentTypeExtension> found;
    const QMimeDatabase mimes;
    // 0 audio and 1 video match TSupportTypeInfo::FileType; -1 marks any other type.
    auto kindOf = [](const QString& name) {
        return name.startsWith("audio/") ? 0 : name.startsWith("video/") ? 1 : -1;
    };
    for (const QMimeType& type : mimes.allMimeTypes()) {
        if (kindOf(type.name()) < 0) continue;
        for (const QString& suffix : type.suffixes()) {
            // What an extension is comes from the type it names first (*.ass is listed by AAC
            // audio too, but it is a subtitle file).
            const QMimeType own =
                mimes.mimeTypeForFile("x." + suffix, QMimeDatabase::MatchExtension);
            const int kind = kindOf(own.name());
            if (kind < 0) continue;
            found.push_back(
                {kind, own.comment().toStdString(), "." + suffix.toLower().toStdString()});
        }
    }
    // The formats the tag library reads are media even where the MIME database lacks them.
    static const std::pair<const char*, const char*> kReadable[] = {
        {".mp3", "MP3 audio"},
        {".wma", "Windows Media audio"},
        {".wav", "WAV audio"},
        {".ape", "Monkey's audio"},
        {".vqf", "TwinVQ audio"},
        {".ogg", "Ogg Vorbis audio"},
        {".oga", "Ogg audio"},
        {".opus", "Opus audio"},
        {".flac", "FLAC audio"},
        {".m4a", "MPEG-4 audio"},
        {".m4b", "MPEG-4 audio book"},
        {".mp4", "MPEG-4 video"},
        {".wv", "WavPack audio"},
        {".aif", "AIFF/Amiga/Mac audio"},
        {".aiff", "AIFF/Amiga/Mac audio"},
        {".aifc", "AIFF audio"},
        {".dsf", "DSD audio"}};
    // Added as audio only when no MIME type already gave exactly that lower-case extension.
    for (const auto& [extension, description] : kReadable) {
        if (std::none_of(found.begin(), found.end(),
                         [&](const TContentTypeExtension& x) { return x.Extension == extension; }))
            found.push_back({0, description, extension});
    }
    return buildFilterList(found);
}

std::string fileExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    const size_t slash = name.rfind('/');
    // A dot before the last slash belongs to a folder: "dir.v2/file" has no extension.
    if (slash != std::string::npos && slash > dot) return {};
    return name.substr(dot);
}

bool checkFileSupported(const std::string& name, const TFilterList& list) {
    const std::string ext = fileExtension(name);
    if (ext.empty() || isPlaylistExtension(ext.substr(1))) return false;
    // Both the extension and the listed patterns are lower-cased, so "SONG.MP3" matches "*.mp3".
    const std::string pattern = "*" + text::asciiLower(ext);
    return std::any_of(list.begin(), list.end(), [&](const TSupportTypeInfo& e) {
        return listsPattern(text::asciiLower(e.Extensions), pattern);
    });
}

std::int32_t getFileType(const std::string& name, const TFilterList& list) {
    // No case folding here: "A.MP3" against "*.mp3" finds nothing and returns 0, the same value as
    // audio.
    const std::string pattern = "*" + fileExtension(name);
    for (const TSupportTypeInfo& e : list)
        if (listsPattern(e.Extensions, pattern)) return e.FileType;
    return 0;
}

} // namespace velmora
