/*
 * Reads and writes the options file through one table. Each entry pairs a section and key with a
 * member pointer held in a variant, an integer range and a text kind. loadFromText and toText both
 * walk that table in order, so the table fixes the order keys are written in. Loading starts every
 * member from ReadDefaults, parses, clamps or validates the raw text, and then keeps any keys the
 * table does not know in Unknown. Saving writes the table's keys first and the unknown keys after
 * them. The colour helpers store a colour as hexadecimal with red in the lowest byte.
 */
#include "options.h"

#include "ini_file.h"

#include "shared/codepage.h"
#include "shared/legacy_code_page.h"
#include "shared/qt_path.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <climits>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <type_traits>
#include <variant>

namespace velmora::app {
namespace {

// The default range covers all of int, so a key with no range is only clamped to what an int can
// hold.
struct IntRange {
    int min = INT_MIN;
    int max = INT_MAX;
};

// A Path is kept byte for byte (a folder name that is not UTF-8 still names the folder).
enum class TextKind { Plain, Colour, Path };

using Member = std::variant<bool TIniOptions::*, int TIniOptions::*, QString TIniOptions::*>;

// One row of the table. The type held in member picks the parsing branch; range applies only to
// int members and text only to QString members.
struct Key {
    const char* section;
    const char* key;
    Member member;
    IntRange range = {};
    TextKind text = TextKind::Plain;
};

constexpr IntRange kWidth{0, 100000};
// Matches the clamp in setEq, so a band read from the file and one set in code keep the same
// limits.
constexpr IntRange kBand{-15, 15};

// Every key in the order the file holds them.
const std::vector<Key>& keyTable() {
    // Built once, on the first call. The order of entries is the order of keys in the written
    // file.
    static const std::vector<Key> table = {
        {"Option", "ShowCategory", &TIniOptions::ShowCategory},
        {"Option", "ShowPreview", &TIniOptions::ShowPreview},
        {"Option", "ShowSearchTool", &TIniOptions::ShowSearchTool},
        {"Option", "ShowLyric", &TIniOptions::ShowLyric},
        {"Option", "SaveErrorLog", &TIniOptions::SaveErrorLog},
        {"Option", "AlwaysOnTop", &TIniOptions::AlwaysOnTop},
        {"Option", "MiniToTray", &TIniOptions::MiniToTray},
        {"Option", "Continus", &TIniOptions::Continus},
        {"Option", "Loop", &TIniOptions::Loop},
        {"Option", "SkinFile", &TIniOptions::SkinFile, {}, TextKind::Path},
        {"Option", "SkinType", &TIniOptions::SkinType},
        {"Option", "CodePage", &TIniOptions::CodePage},
        {"Option", "UpdateURL", &TIniOptions::UpdateURL},
        {"Option", "WebSite", &TIniOptions::WebSite},
        {"Option", "AudioSink", &TIniOptions::AudioSink},
        {"Option", "UserDecoders", &TIniOptions::UserDecoders},
        {"Option", "ID3v2TextEncoding", &TIniOptions::ID3v2TextEncoding},
        {"Option", "LargeListNotice", &TIniOptions::LargeListNotice},
        {"Option", "LargeListThreshold", &TIniOptions::LargeListThreshold, {1, 100000000}},
        {"List", "Item0", &TIniOptions::Item0, kWidth},
        {"List", "Item1", &TIniOptions::Item1, kWidth},
        {"List", "Item2", &TIniOptions::Item2, kWidth},
        {"List", "Item3", &TIniOptions::Item3, kWidth},
        {"List", "Item4", &TIniOptions::Item4, kWidth},
        {"List", "Item5", &TIniOptions::Item5, kWidth},
        {"List", "Item6", &TIniOptions::Item6, kWidth},
        {"List", "Item7", &TIniOptions::Item7, kWidth},
        {"List", "Item8", &TIniOptions::Item8, kWidth},
        {"List", "Item9", &TIniOptions::Item9, kWidth},
        {"List", "Item10", &TIniOptions::Item10, kWidth},
        {"Lyric", "LyricFolder", &TIniOptions::LyricFolder, {}, TextKind::Path},
        {"Lyric", "AutoDownloadSite", &TIniOptions::AutoDownloadSite, {0, 3}},
        {"Lyric", "SaveToFolder", &TIniOptions::SaveToFolder},
        {"Lyric", "FontName", &TIniOptions::FontName},
        {"Lyric", "FontColor", &TIniOptions::FontColor, {}, TextKind::Colour},
        {"Lyric", "FontSize", &TIniOptions::FontSize, {1, 1000}},
        {"Lyric", "FontBold", &TIniOptions::FontBold},
        {"Lyric", "FontItalic", &TIniOptions::FontItalic},
        {"Lyric", "FontUnderline", &TIniOptions::FontUnderline},
        {"Lyric", "FontStrikeOut", &TIniOptions::FontStrikeOut},
        {"Lyric", "BgColor", &TIniOptions::BgColor, {}, TextKind::Colour},
        {"Lyric", "Source1URL", &TIniOptions::Source1URL},
        {"Lyric", "Source2URL", &TIniOptions::Source2URL},
        {"Lyric", "Source3URL", &TIniOptions::Source3URL},
        {"Lyric", "AllowDownload", &TIniOptions::AllowDownload, {-1, 1}},
        {"Oper", "DBlClickOper", &TIniOptions::DBlClickOper},
        {"Oper", "AcceptDrag", &TIniOptions::AcceptDrag},
        {"Equalyzer", "APPLY", &TIniOptions::APPLY},
        {"Equalyzer", "VOLUMN", &TIniOptions::VOLUMN, {0, 100}},
        {"Equalyzer", "EQ1", &TIniOptions::EQ1, kBand},
        {"Equalyzer", "EQ2", &TIniOptions::EQ2, kBand},
        {"Equalyzer", "EQ3", &TIniOptions::EQ3, kBand},
        {"Equalyzer", "EQ4", &TIniOptions::EQ4, kBand},
        {"Equalyzer", "EQ5", &TIniOptions::EQ5, kBand},
        {"Equalyzer", "EQ6", &TIniOptions::EQ6, kBand},
        {"Equalyzer", "EQ7", &TIniOptions::EQ7, kBand},
        {"Equalyzer", "EQ8", &TIniOptions::EQ8, kBand},
        {"Equalyzer", "EQ9", &TIniOptions::EQ9, kBand},
        {"Equalyzer", "EQ10", &TIniOptions::EQ10, kBand},
        {"Window", "Left", &TIniOptions::Left},
        {"Window", "Top", &TIniOptions::Top},
        {"Window", "Width", &TIniOptions::Width, kWidth},
        {"Window", "Height", &TIniOptions::Height, kWidth},
        {"Window", "Maximized", &TIniOptions::Maximized},
        {"Window", "Splitter", &TIniOptions::Splitter},
        {"Window", "ExpandedNodes", &TIniOptions::ExpandedNodes},
        {"Window", "SelectedNode", &TIniOptions::SelectedNode},
    };
    return table;
}

// A linear, case-sensitive scan over the table for each key of the file. A key in a known section
// that has no table row still counts as unknown.
bool isKnownKey(const std::string& section, const std::string& key) {
    for (const Key& k : keyTable())
        if (section == k.section && key == k.key) return true;
    return false;
}

// A whole decimal number (spaces around it allowed), or nothing.
std::optional<long long> parseInteger(const std::string& text) {
    const QString t = QString::fromStdString(text).trimmed();
    bool ok = false;
    // ok is false for empty text, non-digit text such as "12abc", and values outside long long.
    // Each of these makes the key take its read default.
    const long long v = t.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}

QString defaultLyricFolder() {
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // Used when no writable music location is reported.
    if (music.isEmpty()) music = QDir::homePath() + "/Music";
    return music + "/Lyric";
}

int* itemMember(TIniOptions& o, int i) {
    // Pointers into the given object are built on each call. An index outside the range gives
    // nullptr, which callers turn into 0 or ignore.
    int* items[kListColumnCount] = {&o.Item0, &o.Item1, &o.Item2, &o.Item3, &o.Item4, &o.Item5,
                                    &o.Item6, &o.Item7, &o.Item8, &o.Item9, &o.Item10};
    return i >= 0 && i < kListColumnCount ? items[i] : nullptr;
}

int* eqMember(TIniOptions& o, int band) {
    int* bands[10] = {&o.EQ1, &o.EQ2, &o.EQ3, &o.EQ4, &o.EQ5,
                      &o.EQ6, &o.EQ7, &o.EQ8, &o.EQ9, &o.EQ10};
    return band >= 0 && band < 10 ? bands[band] : nullptr;
}

} // namespace

TIniOptions TIniOptions::CreateDefaultOptions() {
    // The member initializers plus the first lyric source address.
    TIniOptions o;
    o.Source1URL = kLrclibDefaultUrl;
    return o;
}

TIniOptions TIniOptions::ReadDefaults() {
    // Builds on the first-start defaults and changes the values a missing key should fall back to.
    // For example, Continus becomes true and the column widths change.
    TIniOptions o = CreateDefaultOptions();
    o.Continus = true;
    const int widths[kListColumnCount] = {20, 100, 64, 174, 273, 160, 30, 55, 48, 50, 30};
    for (int i = 0; i < kListColumnCount; ++i)
        o.setItem(i, widths[i]);
    o.LyricFolder = defaultLyricFolder();
    o.AutoDownloadSite = 2;
    o.SaveToFolder = true;
    // Under colorFromText, "FF0000" puts 0 in red and 0xFF in blue, so this is blue. Likewise
    // "0000FF" below is red.
    o.FontColor = "FF0000";
    o.BgColor = "0000FF";
    o.APPLY = true;
    o.VOLUMN = 27;
    const int bands[10] = {-11, -8, -3, 2, 2, 4, 4, 3, -3, -7};
    for (int b = 0; b < 10; ++b)
        o.setEq(b, bands[b]);
    return o;
}

void TIniOptions::loadFromText(const std::string& text) {
    const IniFile ini = IniFile::parse(text);
    // Computed once per load and shared by every key.
    const TIniOptions defaults = ReadDefaults();
    for (const Key& k : keyTable()) {
        const std::optional<std::string> raw = ini.value(k.section, k.key);
        // Dispatches on the member pointer's type, so each key runs only the bool, int or QString
        // branch.
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(this->*member)>;
                // Starting from the read default means a missing or unparsable key never keeps the
                // object's earlier value.
                T value = defaults.*member;
                if constexpr (std::is_same_v<T, bool>) {
                    if (raw)
                        if (auto v = parseInteger(*raw)) value = *v != 0;
                } else if constexpr (std::is_same_v<T, int>) {
                    if (raw) {
                        if (auto v = parseInteger(*raw)) {
                            // Clamping in long long before narrowing keeps large numbers from
                            // wrapping. "99999999999" for a column width gives 100000, and for a
                            // key with no range it gives INT_MAX.
                            const long long clamped =
                                std::clamp<long long>(*v, k.range.min, k.range.max);
                            value = static_cast<int>(clamped);
                        }
                    }
                } else {
                    if (raw) {
                        // Path texts are decoded with pathQString, and toText encodes them back
                        // with pathBytes, so the stored bytes survive a round trip.
                        const QString t = k.text == TextKind::Path ? pathQString(*raw)
                                                                   : QString::fromStdString(*raw);
                        // A colour text that colorFromText rejects, such as "GG0000" or "1000000",
                        // keeps the default.
                        if (k.text != TextKind::Colour || colorFromText(t).isValid()) value = t;
                    }
                }
                this->*member = value;
            },
            k.member);
    }
    // Runs after the table pass. An unknown code page number falls back to the default even though
    // it parsed as an integer.
    if (!isKnownCodePage(CodePage)) CodePage = defaults.CodePage;
    const auto encoding = parseId3v2TextEncoding(ID3v2TextEncoding.toStdString());
    // A recognised encoding is rewritten in its canonical spelling. Anything else takes the
    // default text.
    ID3v2TextEncoding =
        encoding
            ? QString::fromUtf8(id3v2TextEncodingName(*encoding).data(),
                                static_cast<qsizetype>(id3v2TextEncodingName(*encoding).size()))
            : defaults.ID3v2TextEncoding;
    // Rebuilt on every load, so calling this twice does not duplicate kept keys.
    Unknown.clear();
    // Gathers every key the table does not name, in file order, as a (section, key, raw value)
    // triple.
    for (const IniFile::Section& s : ini.sections())
        for (const auto& [key, value] : s.keys)
            if (!isKnownKey(s.name, key)) Unknown.push_back({s.name, key, value});
}

std::string TIniOptions::toText() const {
    IniFile ini;
    for (const Key& k : keyTable()) {
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(this->*member)>;
                const T& v = this->*member;
                std::string text;
                if constexpr (std::is_same_v<T, bool>)
                    text = v ? "1" : "0";
                else if constexpr (std::is_same_v<T, int>)
                    text = std::to_string(v);
                else
                    text = k.text == TextKind::Path ? pathBytes(v) : v.toStdString();
                ini.setValue(k.section, k.key, text);
            },
            k.member);
    }
    // Unknown keys are written after every known key.
    for (const auto& [section, key, value] : Unknown)
        ini.setValue(section, key, value);
    return ini.toText();
}

bool TIniOptions::LoadFromFile(const std::string& path, std::string* error) {
    if (error) error->clear();
    struct stat st {};
    // A missing path or one that is not a regular file returns false with error left cleared. Only
    // a file that exists but will not open sets a message.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Binary mode hands the bytes to the parser unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // The object changes only after the file has been read whole.
    loadFromText(buffer.str());
    return true;
}

bool TIniOptions::SaveToFile(const std::string& path, std::string* error) const {
    return writeFileAtomically(path, toText(), error);
}

int TIniOptions::item(int i) const {
    // The const_cast is only used to read through the pointer.
    int* p = itemMember(const_cast<TIniOptions&>(*this), i);
    return p ? *p : 0;
}

void TIniOptions::setItem(int i, int width) {
    // An index outside 0 to 10 is ignored, and a negative width is stored as 0.
    if (int* p = itemMember(*this, i)) *p = std::max(0, width);
}

int TIniOptions::eq(int band) const {
    int* p = eqMember(const_cast<TIniOptions&>(*this), band);
    return p ? *p : 0;
}

void TIniOptions::setEq(int band, int value) {
    // Values beyond the range become -15 or 15, so setEq(0, 40) stores 15.
    if (int* p = eqMember(*this, band)) *p = std::clamp(value, -15, 15);
}

LyricSettings TIniOptions::lyricSettings() const {
    LyricSettings s;
    s.LyricFolder = LyricFolder;
    s.AutoDownloadSite = AutoDownloadSite;
    s.SaveToFolder = SaveToFolder;
    // The stored addresses are set over the lookup's defaults, and the code page is passed along
    // with them.
    s.Sources = LyricSourceConfig::defaults();
    s.Sources.setUrl(1, Source1URL);
    s.Sources.setUrl(2, Source2URL);
    s.Sources.setUrl(3, Source3URL);
    s.Sources.CodePage = CodePage;
    return s;
}

QColor colorFromText(const QString& text) {
    const QString t = text.trimmed();
    // At most eight characters are accepted. Values above 0xFFFFFF are then rejected below, so
    // "01000000" gives an invalid colour.
    if (t.isEmpty() || t.size() > 8) return {};
    bool ok = false;
    const uint v = t.toUInt(&ok, 16);
    if (!ok || v > 0xFFFFFF) return {};
    // "0000FF" gives v = 0xFF, so red is 255 and green and blue are 0.
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                  static_cast<int>((v >> 16) & 0xFF));
}

QString colorToText(const QColor& color) {
    const uint v = static_cast<uint>(color.red()) | (static_cast<uint>(color.green()) << 8) |
                   (static_cast<uint>(color.blue()) << 16);
    // Padded to six upper-case digits. QColor(255, 0, 0) gives v = 0xFF, written as "0000FF",
    // which colorFromText reads back as the same colour.
    return QString("%1").arg(v, 6, 16, QChar('0')).toUpper();
}

std::string optionsPath(const std::string& dataDir) {
    std::string p = dataDir;
    // An empty data folder gives the bare file name, which is relative to the working directory.
    if (!p.empty() && p.back() != '/') p += '/';
    return p + kOptionsFileName;
}

} // namespace velmora::app
