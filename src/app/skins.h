// Skins are Qt style sheets found in the skin folders (the "skins" folder beside the program and
// the one in the data folder):
//  - a ".skn" file lying directly in a skin folder is a UTF-8 style sheet, stored plain or
//    compressed with gzip or zlib (told apart by their leading magic bytes, so `gzip -c x.qss >
//    x.skn` makes one); its caption is the file name without the extension;
//  - an ".ini" file anywhere below a skin folder describes a skin when its section [VERSION]
//    names one in key "skinname"; its style sheet is the file named by key "stylesheet" of that
//    section, relative to the INI file's folder ("skin.qss" when the key is missing).
// A skin that cannot be read, decompresses to more than kMaxSkinBytes or is not text is refused:
// the look stays as it was, the refusal is logged and the program goes on.
#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QByteArray;
class QMenu;

namespace velmora::app {

class MainWindow;

inline constexpr std::size_t kMaxSkinBytes = 4u << 20;

struct SkinFile {
    std::string Path; // bytes, as found on disk
    std::string Type; // ".skn" or ".ini"
    QString Caption;  // menu caption
};

// The skin folders in search order: `programDir`/skins (shipped with the program), then
// `dataDir`/skins (the user's own; once when both are the same folder). Missing folders are
// kept; the scan skips them.
std::vector<std::string> skinFolders(const std::string& programDir, const std::string& dataDir);

// Every skin file of the folders, in the order found: per folder its ".skn" files by name, then
// its ".ini" files (subfolders included, symbolic links not followed) by path. INI files without
// a skin name are skipped.
std::vector<SkinFile> findSkins(const std::vector<std::string>& folders);

// The style sheet of a skin file; nothing (and `error` set) when it cannot be used.
std::optional<QString> loadSkinStyleSheet(const std::string& path, std::string* error = nullptr);

// Inflates gzip or zlib data, refusing output larger than `cap` bytes.
std::optional<QByteArray> inflateCapped(const QByteArray& data, std::size_t cap,
                                        std::string* error = nullptr);

// The "界面风格(&S)" submenu: "默认风格" first, then a separator and one radio item per skin file
// when there are any. Choosing an item applies its skin; the menu's owner stores the choice.
class SkinMenu : public QObject {
    Q_OBJECT
  public:
    using ApplyFn = std::function<void(const QString& styleSheet)>;

    // `menu` is filled here and must outlive this object; `defaultItem` is its "默认风格" item
    // when the menu has one already (else it is added). Skins are applied through `apply` (the
    // application's style sheet when none is given).
    explicit SkinMenu(QMenu* menu, QAction* defaultItem = nullptr, ApplyFn apply = {},
                      QObject* parent = nullptr);

    // Lists `skins` and applies the saved choice when one of them is that file (same path and
    // type); otherwise (or when the saved skin cannot be loaded) the built-in look stays.
    void populate(const std::vector<SkinFile>& skins, const std::string& savedFile,
                  const std::string& savedType);

    // Applies the built-in look (index -1) or skin `index` of the list, as a click on its item
    // does. False when the skin could not be loaded: the look and the check mark stay as they were.
    bool choose(int index);

    // "default" with the built-in look, else the applied skin file's path (handed to plug-ins).
    const std::string& currentSkinName() const { return current_; }
    QAction* defaultAction() const { return default_; }
    QList<QAction*> skinActions() const;

  signals:
    // A skin or the built-in look was applied (by a choice or a restore).
    void skinApplied();
    // A choice by the user was applied: store it (empty path and type for the built-in look).
    void skinChosen(const std::string& file, const std::string& type);

  private:
    QMenu* menu_;
    QActionGroup* group_;
    QAction* default_;
    ApplyFn apply_;
    std::vector<SkinFile> skins_;
    std::string current_ = "default";
    QAction* checked_ = nullptr;
};

// Scans the skin folders into "界面风格(&S)", restores the saved skin and stores each choice
// (one line of installExtensions).
SkinMenu* installSkins(MainWindow& window);

} // namespace velmora::app
