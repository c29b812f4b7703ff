// A small INI reader and writer for the options file. Sections and keys keep the order they
// were read or set in; a text that would not survive the plain form (leading or trailing
// spaces, quotes, commas, semicolons, backslashes) is written in double quotes with backslash
// escapes, the form QSettings reads too.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::app {

class IniFile {
  public:
    // Parses UTF-8 INI text. Lines without "=" and comments (";" or "#") are skipped; keys
    // before the first section belong to the section "".
    static IniFile parse(const std::string& text);

    std::optional<std::string> value(const std::string& section, const std::string& key) const;
    // Sets a value, appending the section or key when it is new.
    void setValue(const std::string& section, const std::string& key, const std::string& value);

    std::string toText() const;

    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> keys;
    };
    const std::vector<Section>& sections() const { return sections_; }

  private:
    std::vector<Section> sections_;
};

// The quoted form of a value when it needs one, else the value itself.
std::string iniQuote(const std::string& value);
// The value of the text right of "=": unquoted and unescaped when quoted, else trimmed.
std::string iniUnquote(const std::string& raw);

// Writes `bytes` to `path` whole through the shared atomic replace: the old file keeps its mode,
// owner and attributes, a symbolic link stays a link and its file is written. False (with the
// reason) when any step fails; the old file is then untouched.
bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string* error);

} // namespace velmora::app
