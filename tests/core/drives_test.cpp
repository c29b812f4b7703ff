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
