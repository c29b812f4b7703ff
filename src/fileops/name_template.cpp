/*
 * Turns a name expression and tag values into a file or folder name: values are sanitised,
 * substituted into the trimmed expression in one pass, given the file's extension, stripped under
 * the Windows rules and cut to kMaxNameBytes, then checked by checkName. The rules come from the
 * mount table: nameRulesFor walks up to an existing folder, resolves it with realpath and maps the
 * type of its mount through nameRulesForType. The helpers in the anonymous namespace work on bytes
 * and ASCII only.
 */
#include "name_template.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace velmora::fileops {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

bool isContinuationByte(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The length of the longest prefix of `s` not over `max` bytes that ends on a character
// boundary.
std::size_t boundaryAtOrBefore(std::string_view s, std::size_t max) {
    // When the cut is needed, s[max] is the first byte left out; stepping back over continuation
    // bytes lands on a lead byte. Example: a two-byte character at bytes 254 and 255 with max 255
    // makes s[255] a continuation byte, so n becomes 254 and the whole character goes.
    if (s.size() <= max) return s.size();
    std::size_t n = max;
    while (n > 0 && isContinuationByte(static_cast<unsigned char>(s[n])))
        --n;
    return n;
}

void stripTrailingDotsAndSpaces(std::string& s) {
    while (!s.empty() && (s.back() == '.' || s.back() == ' '))
        s.pop_back();
}

// The file system type of the mount that holds `path`: the longest mount point of the mount
// table that is a prefix of it at a "/" boundary.
std::string mountTypeOf(const std::string& path) {
    std::ifstream mounts("/proc/self/mounts");
    std::string line, best, bestType;
    while (std::getline(mounts, line)) {
        // device mountpoint type options ... (spaces in the mount point are written as \040)
        const auto a = line.find(' ');
        const auto b = line.find(' ', a + 1);
        const auto c = line.find(' ', b + 1);
        // Only the first three space-separated fields are read; shorter lines are skipped.
        if (a == std::string::npos || b == std::string::npos || c == std::string::npos) continue;
        std::string point;
        const std::string raw = line.substr(a + 1, b - a - 1);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // A backslash with three more bytes is read as an octal escape, so "\040" turns into a
            // space and the point compares with the real path.
            if (raw[i] == '\\' && i + 3 < raw.size()) {
                point += static_cast<char>(std::stoi(raw.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                point += raw[i];
            }
        }
        // The "/" boundary keeps "/mnt/a" from matching "/mnt/ab/x"; "/" matches every path.
        const bool under = point == "/" || path == point ||
                           (path.size() > point.size() &&
                            path.compare(0, point.size(), point) == 0 && path[point.size()] == '/');
        // With ">=", a later line for the same mount point replaces an earlier one.
        if (under && point.size() >= best.size()) {
            best = point;
            bestType = line.substr(b + 1, c - b - 1);
        }
    }
    return bestType;
}

} // namespace

NameRules nameRulesForType(std::string_view fsType) {
    // fuseblk is how ntfs-3g and the FUSE exFAT driver show up; both want the strict rules.
    for (const char* t : {"vfat", "msdos", "fat", "exfat", "ntfs", "ntfs3", "fuseblk"})
        if (fsType == t) return NameRules::Windows;
    return NameRules::Posix;
}

NameRules nameRulesFor(const std::string& path) {
    std::string p = path.empty() ? "." : path;
    struct stat st {};
    // Walk up to the deepest part of the path that exists.
    while (::stat(p.c_str(), &st) != 0) {
        const auto slash = p.find_last_of('/');
        if (slash == std::string::npos) {
            p = ".";
            break;
        }
        p = slash == 0 ? "/" : p.substr(0, slash);
    }
    // Resolving links and relative parts gives an absolute path that the mount points can be
    // matched against.
    char* real = ::realpath(p.c_str(), nullptr);
    if (!real) return NameRules::Posix;
    const std::string resolved = real;
    std::free(real);
    return nameRulesForType(mountTypeOf(resolved));
}

bool expressionValid(std::string_view expression) {
    const std::string_view e = trimmed(expression);
    // Each "%n" is searched again two bytes past its first hit, so "%1 - %1" is invalid while "%1
    // %2" is valid.
    for (char n = '1'; n <= '6'; ++n) {
        const char ph[3] = {'%', n, 0};
        const auto first = e.find(ph);
        if (first != std::string_view::npos && e.find(ph, first + 2) != std::string_view::npos)
            return false;
    }
    return true;
}

std::array<bool, kPlaceholderCount> placeholdersUsed(std::string_view expression) {
    std::array<bool, kPlaceholderCount> used{};
    // The bound keeps a trailing "%" from being read past the end; unlike expressionValid, the
    // expression is not trimmed here.
    for (std::size_t i = 0; i + 1 < expression.size(); ++i)
        if (expression[i] == '%' && expression[i + 1] >= '1' && expression[i + 1] <= '6')
            used[static_cast<std::size_t>(expression[i + 1] - '1')] = true;
    return used;
}

std::string substitutePlaceholders(std::string_view expression, const PlaceholderValues& values) {
    std::string out;
    out.reserve(expression.size() + 32);
    for (std::size_t i = 0; i < expression.size(); ++i) {
        // Only "%1" to "%6" are replaced; "%7", "%%" or a trailing "%" are copied byte by byte.
        if (expression[i] == '%' && i + 1 < expression.size() && expression[i + 1] >= '1' &&
            expression[i + 1] <= '6') {
            out += values[static_cast<std::size_t>(expression[i + 1] - '1')];
            ++i;
        } else {
            out += expression[i];
        }
    }
    return out;
}

std::string sanitizeValue(std::string_view value, NameRules rules) {
    std::string out(value);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        // NUL falls in this branch, so strchr never sees 0, which it would match against its own
        // terminator. Bytes from 0x80 up are left alone, keeping UTF-8 text.
        if (c == '/' || u < 0x20 || u == 0x7F)
            c = '_';
        else if (rules == NameRules::Windows && std::strchr("\\:*?\"<>|", c))
            c = '_';
    }
    return out;
}

std::string_view extensionOf(std::string_view name) {
    const auto dot = name.find_last_of('.');
    // Example: "a.b.mp3" gives ".mp3"; ".bashrc" and "README" give an empty extension.
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot);
}

std::string cutName(std::string_view name, std::size_t maxBytes) {
    if (name.size() <= maxBytes) return std::string(name);
    const std::string_view ext = extensionOf(name);
    // The extension is kept only when it leaves room for a stem byte. Example: a 300-byte name
    // ending in ".flac" with maxBytes 255 keeps the stem's first 250 bytes, or fewer at a
    // character boundary, then ".flac".
    if (!ext.empty() && ext.size() < maxBytes) {
        const std::string_view stem = name.substr(0, name.size() - ext.size());
        return std::string(stem.substr(0, boundaryAtOrBefore(stem, maxBytes - ext.size()))) +
               std::string(ext);
    }
    return std::string(name.substr(0, boundaryAtOrBefore(name, maxBytes)));
}

const char* describe(NameIssue issue) {
    switch (issue) {
    case NameIssue::None:
        return "";
    case NameIssue::Empty:
        return "empty name";
    case NameIssue::Unchanged:
        return "name unchanged";
    case NameIssue::Hidden:
        return "name starts with a dot (hidden)";
    case NameIssue::DotPart:
        return "name is . or ..";
    case NameIssue::HasSeparator:
        return "name contains /";
    case NameIssue::InvalidExpression:
        return "invalid expression";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

NameIssue checkName(std::string_view name) {
    if (name.empty()) return NameIssue::Empty;
    if (name == "." || name == "..") return NameIssue::DotPart;
    if (name.find('/') != std::string_view::npos) return NameIssue::HasSeparator;
    // An embedded NUL is reported as a separator, because the system would end the name there.
    if (name.find('\0') != std::string_view::npos) return NameIssue::HasSeparator;
    // "." and ".." are caught first, so they report DotPart and not Hidden.
    if (name.front() == '.') return NameIssue::Hidden;
    return NameIssue::None;
}

RenderedName renderFileName(std::string_view expression, const PlaceholderValues& values,
                            std::string_view currentName, NameRules rules) {
    RenderedName r;
    if (!expressionValid(expression)) {
        r.issue = NameIssue::InvalidExpression;
        return r;
    }
    PlaceholderValues clean;
    for (std::size_t i = 0; i < values.size(); ++i)
        clean[i] = sanitizeValue(values[i], rules);
    // Trimmed again after substitution, since values at the edges of the expression can add
    // blanks.
    std::string name(trimmed(substitutePlaceholders(trimmed(expression), clean)));
    // A name made only of blanks or dots is no name.
    if (name.find_first_not_of(" .") == std::string::npos && name != "." && name != "..")
        name.clear();
    const std::string_view ext = extensionOf(currentName);
    // Example: a result of ".MP3" for "song.mp3" is cleared and ends as Empty.
    if (equalsIgnoringAsciiCase(name, ext)) name.clear(); // only the extension: no name
    // Example: "Artist - Title.MP3" with ".mp3" loses ".MP3" and gets ".mp3"; "a.ogg" keeps its
    // own ending and becomes "a.ogg.mp3".
    if (!name.empty() && !ext.empty()) {
        const std::string_view own = extensionOf(name);
        if (equalsIgnoringAsciiCase(own, ext)) name.resize(name.size() - own.size());
        if (!name.empty()) name += ext;
    } else if (rules == NameRules::Windows) {
        stripTrailingDotsAndSpaces(name);
    }
    if (name.size() > kMaxNameBytes) {
        // cutName keeps the extension, so a long title never loses the file's type.
        name = cutName(name);
        r.cut = true;
    }
    r.issue = checkName(name);
    // Compared byte for byte, so a change of case alone counts as a new name.
    if (r.issue == NameIssue::None && name == currentName) r.issue = NameIssue::Unchanged;
    r.name = std::move(name);
    return r;
}

RenderedName renderFolderName(std::string_view expression, const PlaceholderValues& values,
                              NameRules rules) {
    RenderedName r;
    PlaceholderValues clean;
    for (std::size_t i = 0; i < values.size(); ++i)
        clean[i] = sanitizeValue(values[i], rules);
    std::string name(trimmed(substitutePlaceholders(trimmed(expression), clean)));
    // A folder has no extension, so it is cut plainly at a character boundary.
    if (rules == NameRules::Windows) stripTrailingDotsAndSpaces(name);
    if (name.size() > kMaxNameBytes) {
        name = std::string(name.substr(0, boundaryAtOrBefore(name, kMaxNameBytes)));
        r.cut = true;
    }
    r.issue = checkName(name);
    r.name = std::move(name);
    return r;
}

} // namespace velmora::fileops
