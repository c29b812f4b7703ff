/*
 * Tests for DirectoryScanner, which walks included folders (with or without their subfolders) and
 * single files. It reports each folder and file through callbacks and finishes exactly once,
 * either inline with run() or on a thread with start() and wait(). The cases cover link loops,
 * unreadable folders, abort, the program's own temporary files and a folder-skip predicate, plus
 * the path rules of isAutoSearchSkipped.
 */
#include "core/directory_scanner.h"
#include "core/drives.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>

using namespace velmora;
using namespace velmora::test;

namespace {

// Collects what the callbacks report. done counts finish calls, so a test can check that finishing
// happens exactly once.
struct Seen {
    std::vector<std::string> files, folders;
    int done = 0;
    bool aborted = false;
};

// The callbacks capture seen by reference, so the walk must be over before this returns. On the
// thread path, wait() ensures that.
Seen scan(DirectoryScanner& s, bool onThread = false) {
    Seen seen;
    // The events are given in the order folder found, file found, then finished with its aborted
    // flag.
    s.setEvents({[&](const std::string& f) { seen.folders.push_back(f); },
                 [&](const std::string& f) { seen.files.push_back(f); },
                 [&](bool aborted) {
                     ++seen.done;
                     seen.aborted = aborted;
                 }});
    if (onThread) {
        s.start();
        s.wait();
    } else {
        s.run();
    }
    return seen;
}

} // namespace

TEST(DirectoryScanner, FoldersWithAndWithoutSubfoldersAndExactFiles) {
    TempDir d;
    d.write("top/a.mp3", "");
    d.write("top/b.txt", "");
    d.write("top/sub/c.mp3", "");
    d.write("top/sub/deeper/d.mp3", "");
    d.write("single/e.mp3", "");
    const std::string top = d.file("top");

    DirectoryScanner flat;
    // Without subfolders, every file in the folder is reported, b.txt included, so no extension
    // filter applies here.
    EXPECT_TRUE(flat.addInclude(top + "/*.*", false));
    // The trailing slash names the same folder. The first entry's setting stays, which is why the
    // flat scan below finds nothing under sub.
    EXPECT_FALSE(flat.addInclude(top + "/", true)); // the same folder again adds nothing
    EXPECT_EQ(flat.includeCount(), 1u);
    Seen s = scan(flat);
    EXPECT_EQ(s.files, (std::vector<std::string>{top + "/a.mp3", top + "/b.txt"}));
    EXPECT_EQ(s.done, 1);

    DirectoryScanner deep;
    deep.addInclude(top, true);
    deep.addInclude(d.file("single/e.mp3"), false);
    // A named file that does not exist is passed over without error, and the expected list below
    // lacks it.
    deep.addInclude(d.file("single/missing.mp3"), false);
    s = scan(deep, true);
    // Each folder's own files come before its subfolders' files, and includes are walked in the
    // order they were added.
    EXPECT_EQ(s.files,
              (std::vector<std::string>{top + "/a.mp3", top + "/b.txt", top + "/sub/c.mp3",
                                        top + "/sub/deeper/d.mp3", d.file("single/e.mp3")}));
    // Only folders are reported as folders. The single-file include adds none.
    EXPECT_EQ(s.folders, (std::vector<std::string>{top, top + "/sub", top + "/sub/deeper"}));
    EXPECT_FALSE(s.aborted);
}

TEST(DirectoryScanner, LinkLoopsAndUnreadableFoldersAreSkipped) {
    TempDir d;
    d.write("lib/x/a.mp3", "");
    d.write("lib/locked/b.mp3", "");
    d.write("lib/z.mp3", "");
    // The loop link points back at lib from inside it. The dangling link points nowhere, and
    // link.mp3 points to a real file.
    std::filesystem::create_directory_symlink(d.file("lib"), d.file("lib/x/loop"));
    std::filesystem::create_symlink(d.file("nowhere"), d.file("lib/dangling.mp3"));
    std::filesystem::create_symlink(d.file("lib/z.mp3"), d.file("lib/link.mp3"));
    std::filesystem::permissions(d.file("lib/locked"), std::filesystem::perms::none);
    DirectoryScanner s;
    s.addInclude(d.file("lib"), true);
    const Seen seen = scan(s);
    std::vector<std::string> expected{d.file("lib/link.mp3"), d.file("lib/x/a.mp3"),
                                      d.file("lib/z.mp3")};
    if (::geteuid() == 0)
        expected.insert(expected.begin(), d.file("lib/locked/b.mp3")); // root reads all
    // Both lists are sorted because this test checks membership, not walk order.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> files = seen.files;
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, expected);
    EXPECT_EQ(seen.done, 1);
}

TEST(DirectoryScanner, AbortStopsTheWalk) {
    TempDir d;
    // Fifty files make the walk longer than the abort point.
    for (int i = 0; i < 50; ++i)
        d.write("many/f" + std::to_string(100 + i) + ".mp3", "");
    DirectoryScanner s;
    s.addInclude(d.file("many"), true);
    Seen seen;
    s.setEvents({nullptr,
                 [&](const std::string& f) {
                     seen.files.push_back(f);
                     // The abort is called from inside the callback. Exactly five files are
                     // expected, so no further file is reported after it.
                     if (seen.files.size() == 5) s.abort();
                 },
                 [&](bool aborted) { seen.aborted = aborted; }});
    s.start();
    s.wait();
    EXPECT_EQ(seen.files.size(), 5u);
    EXPECT_TRUE(seen.aborted);
}

TEST(DirectoryScanner, SkipsTheProgramsOwnFilesInTheMaking) {
    TempDir d;
    const std::string top = d.file("top");
    // Hidden files are kept. Names carrying the program's temporary prefixes are skipped, as is
    // one ending in ".velmora-part". "d.velmora-part.mp3" is kept because that marker counts only
    // at the end of the name.
    for (const char* name : {"a.mp3", ".hidden.mp3", ".vlmtmp.abc123", ".velmora-swap-12-1.mp3",
                             ".velmora-swap-12-2", ".velmora-convert-x1Yz9a.mp3",
                             ".velmora-new-b.mp3", ".c.mp3.velmora-part", "d.velmora-part.mp3"})
        d.write(std::string("top/") + name, "x");
    DirectoryScanner s;
    s.addInclude(top, true);
    EXPECT_EQ(scan(s).files, (std::vector<std::string>{top + "/.hidden.mp3", top + "/a.mp3",
                                                       top + "/d.velmora-part.mp3"}));
}

TEST(DirectoryScanner, SkippedFoldersAreNotWalked) {
    TempDir d;
    d.write("top/a.mp3", "");
    d.write("top/.hidden/b.mp3", "");
    d.write("top/keep/c.mp3", "");
    const std::string top = d.file("top");
    DirectoryScanner s;
    s.addInclude(top, true);
    std::vector<std::string> files;
    DirectoryScanner::Events events;
    events.onFileFound = [&](const std::string& f) { files.push_back(f); };
    s.setEvents(events);
    // The predicate is applied to folders. The .hidden folder is never entered, so b.mp3 is
    // missing while keep/c.mp3 is found.
    s.setSkipFolder(isAutoSearchSkipped);
    s.run();
    EXPECT_EQ(files, (std::vector<std::string>{top + "/a.mp3", top + "/keep/c.mp3"}));
}

TEST(DirectoryScanner, AutoSearchLeavesSystemAndHiddenFoldersAlone) {
    // Skipped paths include system folders and everything below them, plus hidden folders at any
    // depth, such as ".cache", ".Trash-1000" and "..x".
    for (const char* skipped : {"/usr", "/usr/share/sounds", "/proc", "/sys", "/dev", "/run",
                                "/run/user/1000", "/boot", "/etc", "/var/lib", "/snap", "/opt",
                                "/home/u/.cache", "/media/u/USB/.Trash-1000", "/home/u/..x"})
        EXPECT_TRUE(isAutoSearchSkipped(skipped)) << skipped;
    // "/usrdata" is walked even though it begins with "/usr", so only whole folder names match.
    // "/run" is skipped, yet "/run/media" below it is walked.
    for (const char* walked : {"/", "/home", "/home/u/Music", "/usrdata", "/media/u/USB",
                               "/run/media/u/USB", "/mnt/optical"})
        EXPECT_FALSE(isAutoSearchSkipped(walked)) << walked;
}
