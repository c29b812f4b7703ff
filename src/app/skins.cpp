/*
 * Finds skin files in the skin folders, reads their style sheets under size caps and runs the skin
 * submenu. findSkins lists each folder's ".skn" files and the ".ini" files whose [VERSION] section
 * names a skin. loadSkinStyleSheet resolves an INI's sheet inside its own folder, reads at most
 * kMaxSkinBytes, inflates compressed ".skn" data under the same cap and accepts only NUL-free
 * UTF-8. SkinMenu keeps skins_ and its radio items in the same order, so choose(index) maps an
 * index to an action, applies the sheet through apply_ and remembers the checked item so that a
 * failed load can put the check mark back.
 */
#include "skins.h"

#include "shared/utils.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QByteArray>
#include <QMenu>
#include <QStringDecoder>

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace velmora::app {
namespace {

// Lowercased so that "Blue.SKN" gives ".skn"; a path without an extension gives an empty string.
std::string lowerExtension(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// At most `cap` + 1 bytes of a regular file, so an oversized file shows as too large without
// being read whole.
std::optional<QByteArray> readCapped(const std::string& path, std::size_t cap, std::string* error) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        if (error) *error = "not a readable file";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot be opened";
        return std::nullopt;
    }
    // One byte more than the cap, so a caller can tell a file of exactly `cap` bytes (size cap)
    // from a larger one (size cap + 1).
    QByteArray data(static_cast<qsizetype>(cap + 1), Qt::Uninitialized);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    if (in.bad()) {
        if (error) *error = "read error";
        return std::nullopt;
    }
    // A file shorter than the buffer sets eof, not bad, so it is no error; gcount trims the buffer
    // to the bytes actually read, e.g. 300 for a 300-byte file.
    data.resize(static_cast<qsizetype>(in.gcount()));
    return data;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    // A string of only blanks gives an empty string rather than an out-of-range substring.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The keys of one section of an INI file, as written (no escapes); keys compare without case.
std::string iniValue(const QByteArray& text, const std::string& section, const std::string& key) {
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    // Set by each section header and kept until the next one, so a key counts only below a
    // matching header; the first matching key found wins.
    bool inSection = false;
    for (const QByteArray& raw : text.split('\n')) {
        std::string line = trim(raw.toStdString());
        // These three leading bytes are dropped before the other checks, so a section header on
        // the first line still parses.
        if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            // Names are trimmed and lowercased on both sides: "[ version ]" matches "VERSION".
            inSection = lower(trim(line.substr(1, line.size() - 2))) == lower(section);
            continue;
        }
        // The value is everything after the first '=', trimmed: "skinname = a=b" gives "a=b".
        // Lines without '=' are ignored.
        const auto eq = line.find('=');
        if (inSection && eq != std::string::npos && lower(trim(line.substr(0, eq))) == lower(key))
            return trim(line.substr(eq + 1));
    }
    return {};
}

bool isGzip(const QByteArray& d) {
    return d.size() >= 2 && static_cast<unsigned char>(d[0]) == 0x1f &&
           static_cast<unsigned char>(d[1]) == 0x8b;
}

bool isZlib(const QByteArray& d) {
    if (d.size() < 2) return false;
    const auto b0 = static_cast<unsigned char>(d[0]), b1 = static_cast<unsigned char>(d[1]);
    // The zlib header rules: compression method 8, a window code of at most 7, and the first two
    // bytes read as one big-endian number divisible by 31.
    return (b0 & 0x0f) == 8 && (b0 >> 4) <= 7 && (b0 * 256 + b1) % 31 == 0;
}

// A style sheet must be UTF-8 text: binary junk would be handed to the style sheet parser.
std::optional<QString> styleSheetText(const QByteArray& bytes, std::string* error) {
    // A NUL byte anywhere marks the data as binary, even when it would decode as UTF-8.
    if (bytes.contains('\0')) {
        if (error) *error = "not a text style sheet";
        return std::nullopt;
    }
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(bytes);
    if (decode.hasError()) {
        if (error) *error = "style sheet is not UTF-8 text";
        return std::nullopt;
    }
    // A leading U+FEFF is dropped so it does not reach the style sheet parser as text.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

} // namespace

std::vector<std::string> skinFolders(const std::string& programDir, const std::string& dataDir) {
    std::vector<std::string> folders;
    for (const std::string& base : {programDir, dataDir}) {
        if (base.empty()) continue;
        // lexically_normal folds spellings such as "a/./skins" so the string compare below catches
        // them.
        const std::string folder = (fs::path(base) / "skins").lexically_normal().string();
        const bool same = std::any_of(folders.begin(), folders.end(), [&](const std::string& f) {
            std::error_code ec2;
            // equivalent reports false when either folder is missing, so only existing folders or
            // identical strings are merged.
            return f == folder || fs::equivalent(f, folder, ec2);
        });
        if (!same) folders.push_back(folder);
    }
    return folders;
}

std::vector<SkinFile> findSkins(const std::vector<std::string>& folders) {
    std::vector<SkinFile> skins;
    for (const std::string& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        std::vector<fs::path> skn, ini;
        // Only the folder's own entries; is_regular_file follows links, so a link to a regular
        // ".skn" file counts. An error ends this listing quietly.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (lowerExtension(it->path()) == ".skn" && it->is_regular_file(ec))
                skn.push_back(it->path());
        // An error ends the walk of this folder but keeps the INI files found so far.
        for (fs::recursive_directory_iterator
                 it(folder, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec)) {
            // Links are left out here, and a recursive walk does not enter linked folders by
            // default.
            if (lowerExtension(it->path()) == ".ini" && !it->is_symlink(ec) &&
                it->is_regular_file(ec))
                ini.push_back(it->path());
        }
        std::sort(skn.begin(), skn.end());
        std::sort(ini.begin(), ini.end());
        // Within each folder all ".skn" skins come before the ".ini" ones; folders keep the order
        // given.
        for (const fs::path& p : skn)
            skins.push_back({p.string(), ".skn", QString::fromStdString(p.stem().string())});
        for (const fs::path& p : ini) {
            // Only the first 64 KiB + 1 bytes are searched for the name; an unreadable file is
            // skipped silently.
            const auto text = readCapped(p.string(), 64 * 1024, nullptr);
            if (!text) continue;
            const std::string name = iniValue(*text, "VERSION", "skinname");
            if (name.empty()) continue;
            skins.push_back({p.string(), ".ini", QString::fromUtf8(name)});
        }
    }
    return skins;
}

std::optional<QByteArray> inflateCapped(const QByteArray& data, std::size_t cap,
                                        std::string* error) {
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 32) != Z_OK) { // 32: accept both gzip and zlib headers
        if (error) *error = "decompressor unavailable";
        return std::nullopt;
    }
    // zlib's input pointer is not const, but inflate only reads through it. The size fits uInt
    // because callers pass data of at most the cap.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    QByteArray out;
    char buffer[64 * 1024];
    int rc = Z_OK;
    // Each pass inflates into one 64 KiB buffer; Z_OK means more may follow, and any other code
    // ends the loop.
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = sizeof buffer - zs.avail_out;
        // Checked before appending: with the 4 MiB cap, 4,190,000 bytes held plus a full
        // 65,536-byte buffer is refused even if the stream would end there.
        if (out.size() + produced > cap) {
            inflateEnd(&zs);
            if (error) *error = "decompressed skin larger than " + std::to_string(cap) + " bytes";
            return std::nullopt;
        }
        out.append(buffer, static_cast<qsizetype>(produced));
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) break; // input ended before the stream did
    }
    inflateEnd(&zs);
    // Every end other than a finished stream is refused, whether data is corrupt or cut short;
    // bytes after the end of the stream are ignored.
    if (rc != Z_STREAM_END) {
        if (error) *error = "compressed skin is damaged";
        return std::nullopt;
    }
    return out;
}

std::optional<QString> loadSkinStyleSheet(const std::string& path, std::string* error) {
    const std::string type = lowerExtension(path);
    std::string sheetPath = path;
    if (type == ".ini") {
        const auto ini = readCapped(path, 64 * 1024, error);
        if (!ini) return std::nullopt;
        std::string name = iniValue(*ini, "VERSION", "stylesheet");
        if (name.empty()) name = "skin.qss";
        // The style sheet belongs to the skin: it must lie in the INI file's folder or below.
        const fs::path rel = fs::path(name).lexically_normal();
        // After normalising, "sub/x.qss" passes, while "../x.qss", "sub/../../x.qss" (which
        // becomes "../x.qss") and absolute paths are refused.
        if (rel.is_absolute() || rel.empty() || *rel.begin() == "..") {
            if (error) *error = "style sheet outside the skin folder: " + name;
            return std::nullopt;
        }
        sheetPath = (fs::path(path).parent_path() / rel).string();
    } else if (type != ".skn") {
        if (error) *error = "not a skin file";
        return std::nullopt;
    }
    // Compressed data is at most the cap too; inflating checks the output size.
    const auto raw = readCapped(sheetPath, kMaxSkinBytes, error);
    if (!raw) return std::nullopt;
    // A size of cap + 1 from readCapped means the file is larger than the cap.
    if (static_cast<std::size_t>(raw->size()) > kMaxSkinBytes) {
        if (error) *error = "skin larger than " + std::to_string(kMaxSkinBytes) + " bytes";
        return std::nullopt;
    }
    // Only ".skn" data is checked for compression; an INI's sheet is always read as plain text.
    if (type == ".skn" && (isGzip(*raw) || isZlib(*raw))) {
        const auto plain = inflateCapped(*raw, kMaxSkinBytes, error);
        if (!plain) return std::nullopt;
        return styleSheetText(*plain, error);
    }
    return styleSheetText(*raw, error);
}

SkinMenu::SkinMenu(QMenu* menu, QAction* defaultItem, ApplyFn apply, QObject* parent)
    : QObject(parent), menu_(menu), group_(new QActionGroup(this)), apply_(std::move(apply)) {
    // Without a callback the sheet goes to the whole application; the empty sheet of the built-in
    // look clears it.
    if (!apply_) apply_ = [](const QString& sheet) { qApp->setStyleSheet(sheet); };
    group_->setExclusive(true);
    // When an existing item is passed it is only made checkable and grouped, not added again.
    default_ = defaultItem ? defaultItem : menu_->addAction(QStringLiteral("默认风格"));
    default_->setCheckable(true);
    default_->setChecked(true);
    group_->addAction(default_);
    checked_ = default_;
    connect(default_, &QAction::triggered, this, [this] {
        // choose(-1) always succeeds, so clicking the built-in look always reports an empty path
        // and type.
        if (choose(-1)) emit skinChosen({}, {});
    });
}

QList<QAction*> SkinMenu::skinActions() const {
    QList<QAction*> actions = group_->actions();
    // The group keeps the insertion order of populate, so after removing the default item position
    // i matches skins_[i].
    actions.removeOne(default_);
    return actions;
}

void SkinMenu::populate(const std::vector<SkinFile>& skins, const std::string& savedFile,
                        const std::string& savedType) {
    // Deleting an action also takes it out of the group and the menu.
    for (QAction* a : skinActions())
        delete a;
    // Every separator of the menu goes, including any that were there before populate.
    for (QAction* a : menu_->actions())
        if (a->isSeparator()) delete a;
    skins_ = skins;
    if (!skins_.empty()) menu_->addSeparator();
    int restore = -1;
    for (int i = 0; i < static_cast<int>(skins_.size()); ++i) {
        QAction* item = menu_->addAction(skins_[i].Caption);
        item->setCheckable(true);
        group_->addAction(item);
        // The index is captured, so it stays valid only while skins_ is the list this populate
        // set.
        connect(item, &QAction::triggered, this, [this, i] {
            if (choose(i)) emit skinChosen(skins_[i].Path, skins_[i].Type);
        });
        // The first skin with the same path and type wins.
        if (restore < 0 && !savedFile.empty() && skins_[i].Path == savedFile &&
            skins_[i].Type == savedType)
            restore = i;
    }
    // When the saved skin fails to load, the built-in look is applied instead of keeping an
    // earlier skin; with no match choose(-1) runs once. No skinChosen is sent, so nothing is
    // saved.
    if (!choose(restore) && restore >= 0) choose(-1);
}

bool SkinMenu::choose(int index) {
    QAction* item = default_;
    QString sheet;
    std::string name = "default";
    // An index outside the list, e.g. 7 with three skins, applies the built-in look like -1.
    if (index >= 0 && index < static_cast<int>(skins_.size())) {
        item = skinActions().value(index);
        std::string error;
        const auto loaded = loadSkinStyleSheet(skins_[index].Path, &error);
        if (!loaded) {
            writeLog(3, skins_[index].Path + ":" + error);
            // The exclusive group has already moved the check mark to the clicked item, so it is
            // set back on the last applied one.
            if (checked_) checked_->setChecked(true); // the look did not change
            return false;
        }
        sheet = *loaded;
        name = skins_[index].Path;
    }
    apply_(sheet);
    current_ = name;
    checked_ = item;
    if (item) item->setChecked(true);
    emit skinApplied();
    return true;
}

} // namespace velmora::app
