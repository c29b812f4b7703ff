/*
 * Reads INI text line by line into sections of key and value pairs, kept in the order they first
 * appear, and writes the same structure back as text. iniQuote is applied to every value on output
 * and iniUnquote to every value on input. Section and key names stay unique because setValue is
 * the only way either is added. A failed write hands its reason back through the shared atomic
 * writer's Result.
 */
#include "ini_file.h"

#include "shared/file_io.h"

namespace velmora::app {
namespace {

// Strips spaces, tabs, \r and \n from both ends, so CRLF lines lose their \r; "  a b \r" gives "a
// b", and an all-blank string gives "".
std::string trim(const std::string& s) {
    const char* ws = " \t\r\n";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

} // namespace

IniFile IniFile::parse(const std::string& text) {
    IniFile ini;
    std::string section;
    size_t pos = 0;
    // A UTF-8 byte order mark is not part of the first line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    // Each pass reads up to the next '\n' or the end of the text, so a last line without a newline
    // is still read; pos then jumps past the newline, which ends the loop once it passes the end.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        // Only whole-line comments are skipped; a ';' or '#' after '=' stays in the value.
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        // A bracketed line switches the section for the lines below it; "[]" selects the unnamed
        // section, and "[a" is read as a key line.
        if (line.front() == '[' && line.back() == ']') {
            section = trim(line.substr(1, line.size() - 2));
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        if (key.empty()) continue;
        // Through setValue, a repeated key keeps its last value at the place it first appeared,
        // and a repeated section header adds to the first section of that name.
        ini.setValue(section, key, iniUnquote(line.substr(eq + 1)));
    }
    return ini;
}

std::optional<std::string> IniFile::value(const std::string& section,
                                          const std::string& key) const {
    for (const Section& s : sections_) {
        if (s.name != section) continue;
        for (const auto& [k, v] : s.keys)
            if (k == key) return v;
    }
    return std::nullopt;
}

void IniFile::setValue(const std::string& section, const std::string& key,
                       const std::string& value) {
    Section* target = nullptr;
    for (Section& s : sections_)
        if (s.name == section) target = &s;
    if (!target) {
        sections_.push_back({section, {}});
        target = &sections_.back();
    }
    for (auto& [k, v] : target->keys) {
        if (k == key) {
            v = value;
            return;
        }
    }
    target->keys.emplace_back(key, value);
}

std::string IniFile::toText() const {
    std::string out;
    for (const Section& s : sections_) {
        if (!out.empty()) out += "\n";
        // Only a first section with an empty name is written without a header. A blank line goes
        // before each later section once something has been written, e.g. "" {a=1} and "x" {b=2}
        // give "a=1\n\n[x]\nb=2\n".
        if (!s.name.empty() || &s != &sections_.front()) out += "[" + s.name + "]\n";
        for (const auto& [k, v] : s.keys)
            out += k + "=" + iniQuote(v) + "\n";
    }
    return out;
}

std::string iniQuote(const std::string& value) {
    bool needs = false;
    if (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                           value.back() == '\t'))
        needs = true;
    for (char c : value)
        if (c == '"' || c == ',' || c == ';' || c == '\\' || c == '\n' || c == '\r' || c == '#')
            needs = true;
    if (!needs) return value;
    std::string out = "\"";
    for (char c : value) {
        // Only quotes, backslashes, \n and \r are escaped; commas, semicolons, '#' and tabs stay
        // as they are inside the quotes.
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    out += "\"";
    return out;
}

std::string iniUnquote(const std::string& raw) {
    const std::string t = trim(raw);
    // A text must be at least two characters long, start with '"' and end with '"' to count as
    // quoted; otherwise it comes back trimmed.
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return t;
    std::string out;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
        char c = t[i];
        // A backslash takes the next character and maps n, r and t to control characters, any
        // other character to itself; a backslash right before the closing quote has nothing to
        // take and is kept.
        if (c == '\\' && i + 2 < t.size()) {
            const char n = t[++i];
            c = n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n;
        }
        out += c;
    }
    return out;
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
    const Result r = velmora::writeFileAtomically(path, [&](OutputFile& out) {
        return out.write(bytes) ? Result::success() : Result::failure(path + ": write failed");
    });
    // The reason is copied only on failure and only when a pointer was given.
    if (!r && error) *error = r.error;
    return r.ok;
}

} // namespace velmora::app
