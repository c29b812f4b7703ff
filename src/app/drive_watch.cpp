/*
 * Keeps a list of mounted removable drives with their free space and builds the transfer menu from
 * it. DriveWatch watches the mount table and calls refresh on each change; it emits drivesChanged
 * only when the set of mount points changes. TransferMenu turns the drive list into one submenu
 * per drive and reads a folder's subfolders only when its submenu first opens. Choosing "传送到此目录"
 * emits transferRequested with the folder path, which ends in "/".
 */
#include "drive_watch.h"

#include "song_list.h" // sizeText

#include "core/drives.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace velmora::app {
namespace {

// Each submenu stores its folder as raw bytes under this property, so names that are not valid
// text still come back unchanged.
const char kFolderProperty[] = "velmoraFolder";

// Adds a trailing "/" if there is none, so "/media/usb" becomes "/media/usb/" and folder + name
// gives a proper path.
std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

QString displayName(const std::string& bytes) {
    return QFile::decodeName(bytes.c_str());
}

} // namespace

std::vector<std::string> removableMountPoints() {
    std::vector<std::string> result;
    for (const std::string& mp : getLogicalDrives())
        if (isRemovableDrive(mp) && diskInDrive(mp)) result.push_back(mp);
    return result;
}

// Counts the blocks open to ordinary users times the fragment size; returns 0 if the path cannot
// be queried.
std::uint64_t freeBytes(const std::string& path) {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

DriveWatch::DriveWatch(QObject* parent, ListFn list) : QObject(parent), list_(std::move(list)) {
    // Without a list function of its own, the watch asks the system for removable drives that have
    // a disk in them.
    if (!list_) list_ = removableMountPoints;
    // The mount table signals a change as an exceptional condition (POLLPRI) on its file.
    fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            // Reading the table to its end clears the condition until the next change.
            char buffer[4096];
            ::lseek(fd_, 0, SEEK_SET);
            while (::read(fd_, buffer, sizeof buffer) > 0) {
            }
            refresh();
        });
        // The table is read to its end once here, so the notifier fires only for later changes.
        char buffer[4096];
        while (::read(fd_, buffer, sizeof buffer) > 0) {
        }
    }
    refresh();
}

DriveWatch::~DriveWatch() {
    // The notifier is deleted before the descriptor it watches is closed.
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
}

void DriveWatch::refresh() {
    std::vector<RemovableDrive> next;
    for (std::string& mp : list_())
        next.push_back({mp, freeBytes(mp)});
    // Only the mount points are compared, in order. A change in free space alone updates drives_
    // without emitting a signal, while a new, removed or reordered drive does emit one.
    const bool changed = !std::equal(next.begin(), next.end(), drives_.begin(), drives_.end(),
                                     [](const RemovableDrive& a, const RemovableDrive& b) {
                                         return a.MountPoint == b.MountPoint;
                                     });
    drives_ = std::move(next);
    if (changed) emit drivesChanged();
}

TransferMenu::TransferMenu(QMenu* menu, QObject* parent) : QObject(parent), menu_(menu) {}

// Rebuilding drops the old submenus with their folder trees; each drive's label shows its free
// space.
void TransferMenu::rebuild(const std::vector<RemovableDrive>& drives) {
    menu_->clear();
    for (const RemovableDrive& drive : drives) {
        const std::string root = withSlash(drive.MountPoint);
        QMenu* sub = menu_->addMenu(displayName(root) + QStringLiteral("(剩余空间") +
                                    sizeText(drive.FreeBytes) + QStringLiteral(")"));
        sub->setProperty(kFolderProperty, QByteArray::fromStdString(root));
        // A drive's folders are read when its submenu opens, never the whole tree up front.
        connect(sub, &QMenu::aboutToShow, this, [this, sub] {
            // A submenu is filled only on its first opening; after that it is not empty and is
            // left as it is.
            if (sub->isEmpty())
                fillFolder(sub, sub->property(kFolderProperty).toByteArray().toStdString());
        });
    }
}

// The folder's own action comes first. A listing that fails or stops with an error just yields
// fewer entries, and a folder with no visible subfolders gets that one action only.
void TransferMenu::fillFolder(QMenu* menu, const std::string& folder) {
    QAction* here = menu->addAction(QStringLiteral("传送到此目录"));
    connect(here, &QAction::triggered, this, [this, folder] { emit transferRequested(folder); });
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue; // hidden
        // Links are not followed, so a link that points back up the tree cannot make the menu
        // endless; entries that are not folders are dropped too.
        if (it->is_symlink(ec2) || !it->is_directory(ec2)) continue;
        names.push_back(name);
    }
    if (names.empty()) return;
    // Names are sorted by their bytes.
    std::sort(names.begin(), names.end());
    menu->addSeparator();
    for (const std::string& name : names) {
        QMenu* sub = menu->addMenu(displayName(name));
        const std::string path = withSlash(folder + name);
        sub->setProperty(kFolderProperty, QByteArray::fromStdString(path));
        connect(sub, &QMenu::aboutToShow, this, [this, sub] {
            if (sub->isEmpty())
                fillFolder(sub, sub->property(kFolderProperty).toByteArray().toStdString());
        });
    }
}

} // namespace velmora::app
