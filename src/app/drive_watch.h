// Removable drives: the mounted volumes whose block device is removable and readable now, kept
// current by watching the mount table (the kernel flags /proc/self/mountinfo with POLLPRI on
// every mount and unmount, so nothing polls), and the "传送到可移动磁盘(&O)" menu built over them.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QMenu;
class QSocketNotifier;

namespace velmora::app {

struct RemovableDrive {
    std::string MountPoint;
    std::uint64_t FreeBytes = 0;
    bool operator==(const RemovableDrive&) const = default;
};

// Mount points of the removable drives that hold a readable medium, in mount order.
std::vector<std::string> removableMountPoints();
// Free bytes for an unprivileged user on the file system holding `path`; 0 when unknown.
std::uint64_t freeBytes(const std::string& path);

class DriveWatch : public QObject {
    Q_OBJECT
  public:
    // `list` lists the removable mount points (tests give their own); the watch starts at once.
    using ListFn = std::function<std::vector<std::string>()>;
    explicit DriveWatch(QObject* parent = nullptr, ListFn list = {});
    ~DriveWatch() override;

    // The drives as of the last refresh, with their free space as of then.
    const std::vector<RemovableDrive>& drives() const { return drives_; }
    // Re-reads the drive list (also done on every mount table change); emits `drivesChanged`
    // when the set of mount points differs.
    void refresh();

  signals:
    void drivesChanged();

  private:
    ListFn list_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<RemovableDrive> drives_;
};

// Fills a transfer menu (the main menu's and the context menu's "传送到可移动磁盘(&O)") with one
// submenu per drive, captioned root + "(剩余空间" + free space + ")", whose folders open as
// submenus when they are shown (symbolic links and hidden folders are left out). Each level
// starts with "传送到此目录", which asks for a transfer into that folder.
class TransferMenu : public QObject {
    Q_OBJECT
  public:
    TransferMenu(QMenu* menu, QObject* parent = nullptr);
    // Rebuilds the drive submenus from `drives`.
    void rebuild(const std::vector<RemovableDrive>& drives);
    QMenu* menu() const { return menu_; }

  signals:
    // A "传送到此目录" item was chosen: the destination folder (bytes).
    void transferRequested(const std::string& folder);

  private:
    void fillFolder(QMenu* menu, const std::string& folder);
    QMenu* menu_;
};

} // namespace velmora::app
