#include "core/drives.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(Drives, LocalFileSystemsFromTheMountTable) {
    const auto entries = parseMountTable("/dev/sda1 / ext4 rw 0 0\n"
                                         "proc /proc proc rw 0 0\n"
                                         "tmpfs /run tmpfs rw 0 0\n"
                                         "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
                                         "server:/music /mnt/nfs nfs4 rw 0 0\n"
                                         "//nas/share /mnt/nas cifs rw 0 0\n"
                                         "/dev/loop3 /snap/core squashfs ro 0 0\n"
                                         "broken-line\n");
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[3].mountPoint, "/media/usb stick");
    std::vector<std::string> local;
    for (const auto& e : entries)
        if (isLocalFileSystem(e)) local.push_back(e.mountPoint);
    EXPECT_EQ(local, (std::vector<std::string>{"/", "/media/usb stick"}));
}

TEST(Drives, ThisMachine) {
    // Whatever is mounted here, every drive listed is readable and a temp folder is no drive.
    for (const std::string& mp : getLogicalDrives())
        EXPECT_TRUE(diskInDrive(mp)) << mp;
    EXPECT_FALSE(diskInDrive("/definitely/not/mounted"));
    for (const std::string& root : autoSearchRoots())
        EXPECT_FALSE(root.empty());
}

TEST(Drives, UnmountedFileSystemsAreToldFromGoneFiles) {
    const std::vector<std::string> mounted = {"/", "/home", "/media/ann/USB", "/mnt/nas"};
    const std::vector<std::string> fstab = {"/home", "/data", "/srv/music share"};
    struct Case {
        const char* path;
        bool unmounted;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"/home/ann/Music/a.mp3", false},      // mounted: the file is really gone
             {"/data/music/a.mp3", true},           // in the file-system table, not mounted
             {"/srv/music share/a.mp3", true},      // a blank in the mount point
             {"/srv/music/a.mp3", false},           // a folder of the root file system
             {"/media/ann/USB/a.mp3", false},       // the stick is plugged in
             {"/media/ann/OTHER/a.mp3", true},      // another stick, unplugged
             {"/run/media/ann/CARD/x/a.mp3", true}, // unplugged card
             {"/mnt/nas/a.mp3", false},             // the share is mounted
             {"/mnt/backup/a.mp3", true},           // a share that is not
             {"/mediafiles/a.mp3", false},          // only whole folder names count
         })
        EXPECT_EQ(isOnUnmountedFileSystem(c.path, mounted, fstab), c.unmounted) << c.path;
}

TEST(Drives, MountTableTellsWhichFileSystemHoldsAPath) {
    const MountTable t = MountTable::parse(
        "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 21 8:2 / /home rw shared:2 master:1 - ext4 /dev/sda2 rw\n"
        "90 30 0:57 / /home/ann/my\\040nas rw - cifs //nas/music rw,vers=3.0\n"
        "91 21 0:58 / /media/usb rw - vfat /dev/sdb1 rw\n"
        "92 21 0:59 / /media/usb rw - vfat /dev/sdc1 rw\n" // mounted over the first
        "broken line\n");
    struct Case {
        const char* path;
        FileSystemId fs;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"/srv/a.mp3", {"/", "/dev/sda1"}},
             {"/home/ann/a.mp3", {"/home", "/dev/sda2"}},
             {"/home/ann/my nas/x/a.mp3", {"/home/ann/my nas", "//nas/music"}},
             {"/home/ann/my nasty/a.mp3", {"/home", "/dev/sda2"}},
             {"/media/usb/a.mp3", {"/media/usb", "/dev/sdc1"}},
         })
        EXPECT_EQ(t.fileSystemOf(c.path), c.fs) << c.path;
    EXPECT_TRUE(t.isMounted({"/home/ann/my nas", "//nas/music"}));
    EXPECT_FALSE(t.isMounted({"/home/ann/my nas", "//other/music"})); // another share there
    EXPECT_FALSE(t.isMounted({"/home/ann/nas", "//nas/music"}));      // not mounted there now
    EXPECT_FALSE(t.isMounted({"/media/usb", "/dev/sdb1"}));           // hidden by the later one
    EXPECT_FALSE(MountTable::read("/definitely/not/a/file").fileSystemOf("/a"));
}
