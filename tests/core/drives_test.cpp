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
