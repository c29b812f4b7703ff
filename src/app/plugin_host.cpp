/*
 * Loads shared libraries from the plug-in folders with dlopen, keeps only those exporting all six
 * entry points with the program's interface version, calls their Init and reads their menu and
 * double-click info lists into TPlugInType objects. TPluginDriver owns these in plugins_ and keeps
 * non-owning pointers in menu_ and dblClick_ in load order; the index given to RunMenuPlugin or
 * RunDblClickPlugin is a position in those lists. Each rejected library is logged and recorded in
 * skipped_ with its reason. selectedIds turns the text lines a plug-in leaves in the selection
 * back into positive song identifiers.
 */
#include "plugin_host.h"

#include "shared/data_dir.h"
#include "shared/qt_path.h"
#include "shared/utils.h"

#include <QSettings>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>

namespace velmora::app {
namespace fs = std::filesystem;

// Only the last path component, e.g. "/x/plugin/tag.so" gives "tag.so".
std::string TPlugInType::fileName() const {
    return fs::path(path_).filename().string();
}

// The library gets the addresses of the arguments, so it can rewrite `selection` in place;
// execute_ is set only by Load, after the export was found.
bool TPlugInType::Execute(Database* library, const QString& skinName, QStringList& selection,
                          const QString& category) const {
    return execute_(library, &skinName, &selection, &category);
}

// Frees the TPlugInType objects; nothing here calls dlclose for a loaded plug-in, so its code
// stays mapped.
TPluginDriver::~TPluginDriver() = default;

std::string TPluginDriver::programDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // On any error reading the link (e.g. no /proc), falls back to "", the current directory.
    return ec ? std::string(".") : exe.parent_path().string();
}

std::vector<std::string> TPluginDriver::defaultFolders(const std::string& programDir) {
    // Exactly one folder, e.g. "/a/b" gives "/a/b/plugin".
    return {(fs::path(programDir) / "plugin").string()};
}

std::string TPluginDriver::userFolder() {
    return (fs::path(dataDir()) / "plugin").string();
}

bool TPluginDriver::userPluginsEnabled(const std::string& iniPath) {
    struct stat st {};
    // A missing file or a non-regular one (a directory) turns user plug-ins off before QSettings
    // reads anything.
    if (::stat(iniPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const QSettings ini(pathQString(iniPath), QSettings::IniFormat);
    // Trimmed before comparing, so " 1 " counts, while "true" or "2" do not.
    return ini.value("Option/UserPlugins").toString().trimmed() == QLatin1String("1");
}

std::string TPluginDriver::untrustedReason(const std::string& path) {
    struct stat st {};
    // stat follows links, so the checks below apply to what the path points at; a failed stat
    // returns the system's error text, never empty.
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    // Owner must be the current user or root (uid 0); then any group or other write bit rejects
    // it.
    if (st.st_uid != ::getuid() && st.st_uid != 0) return "owned by another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "writable by other users";
    return {};
}

namespace {

bool hasPluginSuffix(const std::string& name) {
    // At least one character must precede ".so": ".so" alone and "libx.so.1" are both not listed.
    return name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
}

template <typename Fn> Fn symbol(void* handle, const char* name) {
    // Null when the library lacks the export; Load checks every pointer before calling any.
    return reinterpret_cast<Fn>(dlsym(handle, name));
}

std::string dlReason() {
    // dlerror is null when nothing failed since the last call, hence the clearing call before
    // dlopen.
    const char* e = dlerror();
    return e ? e : "cannot be loaded";
}

} // namespace

void TPluginDriver::Load(const std::vector<std::string>& folders, QWidget* mainWindow,
                         const QString& styleSheet, const std::string& userFolder) {
    // Closes the handle only when one was opened (callers pass null before dlopen), logs
    // "path:reason" at level 3 and records it.
    auto skip = [this](const std::string& path, const std::string& reason, void* handle) {
        if (handle) dlclose(handle);
        writeLog(3, path + ":" + reason);
        skipped_.push_back({path, reason});
    };
    // File name -> path; a later folder replaces an earlier one's library of the same name, and
    // the map's order (bytes of the name) is the load order on every start.
    std::map<std::string, std::string> found;
    // A missing or unreadable folder ends the listing silently; subfolders are not entered.
    auto list = [](const std::string& folder, auto&& take) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (hasPluginSuffix(name)) take(name, it->path().string());
        }
    };
    // Folders in the order given; e.g. with folders A then B both holding "x.so", B's path is the
    // one kept.
    for (const std::string& folder : folders)
        list(folder, [&](const std::string& name, const std::string& path) { found[name] = path; });
    // The user folder is listed after the shipped ones, so `found` already holds every shipped
    // name for the clash check below.
    if (!userFolder.empty()) {
        std::error_code ec;
        if (!fs::is_directory(userFolder, ec)) {
            // No folder of the user's: nothing to load and nothing to say.
        } else if (const std::string why = untrustedReason(userFolder); !why.empty()) {
            // The whole folder is refused, so none of its libraries is even listed.
            skip(userFolder, "the folder is not loaded: " + why, nullptr);
        } else {
            list(userFolder, [&](const std::string& name, const std::string& path) {
                if (found.count(name)) {
                    skip(path, "has the name of a plug-in that ships with the program", nullptr);
                    return;
                }
                // The library itself, and the folder it really lies in when it is a link.
                std::error_code linkError;
                // Resolves links; a failure such as a dangling link becomes the reason.
                const fs::path real = fs::canonical(path, linkError);
                std::string fault = linkError ? linkError.message() : untrustedReason(path);
                // The folder holding the resolved file is checked too, so a link whose target lies
                // in a folder others may write is refused even when the file itself passes.
                if (fault.empty()) fault = untrustedReason(real.parent_path().string());
                if (!fault.empty())
                    skip(path, "not loaded: " + fault, nullptr);
                else
                    found[name] = path;
            });
        }
    }
    // Map order is byte order of file names, e.g. "B.so" loads before "a.so".
    for (const auto& [name, path] : found) {
        std::error_code ec;
        // Follows links; a directory named "x.so" is skipped here.
        if (!fs::is_regular_file(path, ec)) {
            skip(path, "not a regular file", nullptr);
            continue;
        }
        // Clears an old error so dlReason reports this dlopen's failure.
        dlerror();
        // RTLD_NOW resolves every symbol at open, so an unresolved dependency fails here instead
        // of at the first call; RTLD_LOCAL keeps this library's symbols from resolving later
        // libraries' references.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            skip(path, "not loadable: " + dlReason(), nullptr);
            continue;
        }
        auto version = symbol<plugin::InterfaceVersionFn>(handle, plugin::kExportInterfaceVersion);
        auto init = symbol<plugin::InitFn>(handle, plugin::kExportInit);
        auto execute = symbol<plugin::ExecuteFn>(handle, plugin::kExportExecute);
        auto menuInfo = symbol<plugin::InfoFn>(handle, plugin::kExportMenuInfo);
        auto dblInfo = symbol<plugin::InfoFn>(handle, plugin::kExportDblClickInfo);
        // Quit is only required to exist; it is never called here.
        const bool quit = symbol<plugin::QuitFn>(handle, plugin::kExportQuit) != nullptr;
        std::string missing;
        // Missing names are joined with ", " in this list's order, and the library is closed.
        for (auto [present, exportName] :
             {std::pair{version != nullptr, plugin::kExportInterfaceVersion},
              {init != nullptr, plugin::kExportInit},
              {quit, plugin::kExportQuit},
              {execute != nullptr, plugin::kExportExecute},
              {menuInfo != nullptr, plugin::kExportMenuInfo},
              {dblInfo != nullptr, plugin::kExportDblClickInfo}})
            if (!present) missing += (missing.empty() ? "" : ", ") + std::string(exportName);
        if (!missing.empty()) {
            skip(path, "not a plug-in (missing " + missing + ")", handle);
            continue;
        }
        // Called only once all exports are present; e.g. a library reporting 2 in a program with 3
        // is closed with "built for plug-in interface 2, this program has 3".
        if (const int v = version(); v != plugin::kInterfaceVersion) {
            skip(path,
                 "built for plug-in interface " + std::to_string(v) + ", this program has " +
                     std::to_string(plugin::kInterfaceVersion),
                 handle);
            continue;
        }
        // Built before Init so the info lists can be read into it; on an exception it is dropped
        // while its handle stays open.
        auto p = std::make_unique<TPlugInType>();
        p->path_ = path;
        p->handle_ = handle;
        p->execute_ = execute;
        try {
            // Init runs before the info lists are read, so it may build them.
            init(mainWindow, &styleSheet);
            const QStringList none;
            const QStringList* menu = menuInfo();
            const QStringList* dbl = dblInfo();
            // A null info list is read as an empty list.
            const QStringList& m = menu ? *menu : none;
            const QStringList& d = dbl ? *dbl : none;
            // Yes/no values must equal kTrue untrimmed, while tag and shortcut are trimmed; a tag
            // that is not a number reads as 0.
            p->showInMenu_ = plugin::infoValue(m, plugin::kKeyShowInMenu) == plugin::kTrue;
            p->menuCaption_ = plugin::infoValue(m, plugin::kKeyCaption);
            p->menuTag_ = plugin::infoValue(m, plugin::kKeyTag).trimmed().toInt();
            p->shortCut_ = plugin::infoValue(m, plugin::kKeyShortCut).trimmed();
            p->dblClickEnabled_ = plugin::infoValue(d, plugin::kKeyEnabled) == plugin::kTrue;
            p->dblClickCaption_ = plugin::infoValue(d, plugin::kKeyCaption);
        } catch (const std::exception& e) {
            // A library stays loaded once its code ran; it is just not offered.
            writeLog(3, path + ":" + e.what());
            // Unlike skip, no dlclose; only std::exception is caught here.
            skipped_.push_back({path, std::string("failed to start: ") + e.what()});
            continue;
        }
        // One plug-in may appear in both lists; the pointers stay valid because moving the
        // unique_ptr does not move the object.
        if (p->showInMenu_) menu_.push_back(p.get());
        if (p->dblClickEnabled_) dblClick_.push_back(p.get());
        plugins_.push_back(std::move(p));
    }
}

QStringList TPluginDriver::dblClickCaptions() const {
    QStringList captions;
    // Same order as dblClick_, so caption k matches RunDblClickPlugin(k).
    for (const TPlugInType* p : dblClick_)
        captions << p->dblClickCaption();
    return captions;
}

bool TPluginDriver::RunMenuPlugin(std::size_t n, Database* library, const QString& skinName,
                                  QStringList& selection, const QString& category) const {
    // An out-of-range index runs nothing and returns false.
    if (n >= menu_.size()) return false;
    return menu_[n]->Execute(library, skinName, selection, category);
}

bool TPluginDriver::RunDblClickPlugin(std::size_t n, Database* library, const QString& skinName,
                                      QStringList& selection, const QString& category) const {
    // Same bounds rule as the menu list.
    if (n >= dblClick_.size()) return false;
    return dblClick_[n]->Execute(library, skinName, selection, category);
}

std::vector<std::int64_t> TPluginDriver::selectedIds(const QStringList& selection) {
    std::vector<std::int64_t> ids;
    for (const QString& line : selection) {
        // Non-Latin-1 characters become '?', which then fails the parse.
        const QByteArray text = line.trimmed().toLatin1();
        std::int64_t id = 0;
        const char* end = text.constData() + text.size();
        const auto [ptr, ec] = std::from_chars(text.constData(), end, id);
        // The whole trimmed text must parse as a positive number without sign: " 42 " gives 42;
        // "", "0", "+5", "-3", "12a" and values beyond int64 (result_out_of_range) are logged and
        // skipped.
        const bool decimal = !text.isEmpty() && ec == std::errc() && ptr == end && id > 0 &&
                             text.front() != '+' && text.front() != '-';
        if (decimal)
            ids.push_back(id);
        else
            writeLog(3, "plug-in selection:not a song identifier: " + line.toStdString());
    }
    return ids;
}

} // namespace velmora::app
