/*
 * Tests safe moving. moveFile, renameNoReplace and copyFileSafely never replace an existing name
 * and refuse anything but regular files, and a target that is the source's own file counts as
 * nothing to do. With a root given, targets must stay under it. renameBatch moves several files as
 * one job, resolving swaps and chains, and undoes a move whose record callback fails. Moves across
 * file systems copy through partialPathFor(target), which can be kept on cancel and resumed only
 * when it matches the source's start.
 */
#include "fileops/safe_move.h"

#include "test_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

using namespace velmora;
using namespace velmora::fileops;
using velmora::test::readFile;
using velmora::test::TempDir;

namespace {

// A path counts as existing when identityOf returns a value for it.
bool exists(const std::string& p) {
    return identityOf(p).has_value();
}

// A scratch folder on another file system than the test's TempDir, or empty when there is none.
std::string otherFileSystemFolder(const std::string& than) {
    const auto here = identityOf(than);
    // A candidate only counts when its device id differs from the test folder's, which forces
    // moveFile to copy instead of renaming.
    for (const char* candidate : {"/dev/shm", "/run/shm"}) {
        const auto there = identityFollowing(candidate);
        if (!there || !here || there->device == here->device) continue;
        // mkdtemp replaces the six X characters with a unique suffix and creates the folder, so
        // separate runs do not collide.
        std::string tmpl = std::string(candidate) + "/velmora-test-XXXXXX";
        if (::mkdtemp(tmpl.data())) return tmpl;
    }
    return {};
}

// Removes the scratch folder on scope exit, including after a failed ASSERT returns early. The
// error_code overload keeps the destructor from throwing.
struct RemoveAll {
    std::string path;
    ~RemoveAll() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

} // namespace

TEST(SafeMove, RenameNeverReplaces) {
    TempDir dir;
    const std::string a = dir.write("a.mp3", "A"), b = dir.write("b.mp3", "B");
    ::symlink("nowhere", dir.file("link.mp3").c_str());
    EXPECT_EQ(moveFile(a, b).status, MoveStatus::Collision);
    // The link points nowhere, yet the link itself already makes the name taken.
    EXPECT_EQ(moveFile(a, dir.file("link.mp3")).status, MoveStatus::Collision);
    EXPECT_EQ(renameNoReplace(a, b).status, MoveStatus::Collision);
    // A refused move leaves both files' contents untouched.
    EXPECT_EQ(readFile(a), "A");
    EXPECT_EQ(readFile(b), "B");
    EXPECT_EQ(moveFile(dir.file("gone.mp3"), dir.file("c.mp3")).status, MoveStatus::SourceMissing);
    // Source and target are in the same folder, so this is a rename, and copied stays false.
    const MoveOutcome done = moveFile(a, dir.file("c.mp3"));
    EXPECT_EQ(done.status, MoveStatus::Done);
    EXPECT_FALSE(done.copied);
    EXPECT_EQ(readFile(dir.file("c.mp3")), "A");
    EXPECT_FALSE(exists(a));
}

// Identity decides whether there is nothing to do. The same path, or a hard link to the same file,
// leaves every name in place.
TEST(SafeMove, TheTargetBeingTheSourceIsNothingToDo) {
    TempDir dir;
    const std::string a = dir.write("Song.mp3", "A");
    EXPECT_EQ(moveFile(a, a).status, MoveStatus::NothingToDo);
    // A hard link of the source: nothing to do, and both names stay.
    ASSERT_EQ(::link(a.c_str(), dir.file("twin.mp3").c_str()), 0);
    EXPECT_EQ(moveFile(a, dir.file("twin.mp3")).status, MoveStatus::NothingToDo);
    EXPECT_EQ(readFile(a), "A");
    EXPECT_EQ(readFile(dir.file("twin.mp3")), "A");
    // A case-only rename keeps the letters as asked.
    ::unlink(dir.file("twin.mp3").c_str());
    // Once the twin is gone, a rename that only changes letter case succeeds and keeps the
    // requested spelling.
    EXPECT_EQ(moveFile(a, dir.file("song.MP3")).status, MoveStatus::Done);
    EXPECT_EQ(readFile(dir.file("song.MP3")), "A");
}

// FIFOs and device nodes are refused with NotRegular by both move and copy, since opening a FIFO
// for reading would block. No target file appears.
TEST(SafeMove, FifosAndDevicesAreRefused) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe.mp3").c_str(), 0600), 0);
    EXPECT_EQ(moveFile(dir.file("pipe.mp3"), dir.file("x.mp3")).status, MoveStatus::NotRegular);
    EXPECT_EQ(copyFileSafely(dir.file("pipe.mp3"), dir.file("x.mp3")).status,
              MoveStatus::NotRegular);
    EXPECT_EQ(moveFile("/dev/null", dir.file("null.mp3")).status, MoveStatus::NotRegular);
    EXPECT_FALSE(exists(dir.file("x.mp3")));
}

TEST(SafeMove, TargetsStayUnderTheRoot) {
    TempDir dir, outside;
    const std::string root = dir.file("root");
    std::filesystem::create_directories(root + "/Band");
    ::symlink(outside.path().c_str(), (root + "/escape").c_str());
    // Folders that do not exist yet are allowed when their resolved parent is under the root.
    EXPECT_TRUE(isUnderRoot(root + "/Band/a.mp3", root));
    EXPECT_TRUE(isUnderRoot(root + "/New/Deeper/a.mp3", root));
    // ".." is resolved before judging, so climbing above the root is outside it.
    EXPECT_FALSE(isUnderRoot(root + "/../a.mp3", root));
    EXPECT_FALSE(isUnderRoot(root + "/New/../../a.mp3", root));
    // escape is a symlink to a folder outside the root, so anything beneath it is outside too.
    EXPECT_FALSE(isUnderRoot(root + "/escape/a.mp3", root));
    EXPECT_FALSE(isUnderRoot(root + "/escape/New/a.mp3", root));
    // Matching is by path component, not by string prefix: rootling starts with the root's text
    // but is a sibling folder.
    EXPECT_FALSE(isUnderRoot(dir.file("rootling/a.mp3"), root));
    // The path resolves to the root itself, which does not count as under it.
    EXPECT_FALSE(isUnderRoot(root + "/Band/..", root));

    const std::string a = dir.write("a.mp3", "A");
    MoveOptions o;
    o.root = root;
    o.createFolders = true;
    // With createFolders set, the root check still runs first, so no New folder is made in the
    // outside folder.
    EXPECT_EQ(moveFile(a, root + "/escape/New/a.mp3", o).status, MoveStatus::OutsideRoot);
    EXPECT_FALSE(exists(outside.file("New")));
    // The missing folders AC_DC and 1990 under the root are created for the target.
    EXPECT_EQ(moveFile(a, root + "/AC_DC/1990/a.mp3", o).status, MoveStatus::Done);
    EXPECT_EQ(readFile(root + "/AC_DC/1990/a.mp3"), "A");
}

TEST(SafeMove, BatchesSwapChainAndFlagSharedTargets) {
    TempDir dir;
    const std::string a = dir.write("a.mp3", "A"), b = dir.write("b.mp3", "B"),
                      c = dir.write("c.mp3", "C"), d = dir.write("d.mp3", "D"),
                      e = dir.write("e.mp3", "E"), f = dir.write("f.mp3", "F");
    // Outcomes come back one per request in input order. a and b trade places, c moves out before
    // d takes c's old name, and both requests aimed at x.mp3 fail with Collision, so neither file
    // gets that name.
    const RenameBatchResult r = renameBatch({
        {a, b},
        {b, a}, // a swap
        {c, dir.file("c2.mp3")},
        {d, c}, // a chain: d waits for c
        {e, dir.file("x.mp3")},
        {f, dir.file("x.mp3")}, // one target for two files
    });
    ASSERT_EQ(r.outcomes.size(), 6u);
    for (int i : {0, 1, 2, 3})
        EXPECT_EQ(r.outcomes[i].status, MoveStatus::Done) << i << r.outcomes[i].message;
    EXPECT_EQ(r.outcomes[4].status, MoveStatus::Collision);
    EXPECT_EQ(r.outcomes[5].status, MoveStatus::Collision);
    EXPECT_EQ(readFile(a), "B");
    EXPECT_EQ(readFile(b), "A");
    EXPECT_EQ(readFile(dir.file("c2.mp3")), "C");
    EXPECT_EQ(readFile(c), "D");
    EXPECT_FALSE(exists(d));
    EXPECT_EQ(readFile(e), "E");
    EXPECT_EQ(readFile(f), "F");
    EXPECT_FALSE(exists(dir.file("x.mp3")));
    // No temporary name is left behind.
    int files = 0;
    // Six files should remain: a, b, c, c2, e and f. A name starting with a dot would be a
    // leftover temporary file.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().filename().string()[0], '.');
        ++files;
    }
    EXPECT_EQ(files, 6);
}

TEST(SafeMove, ABatchPutsAFileBackWhenItsRecordCannotFollow) {
    TempDir dir;
    const std::string a = dir.write("a.mp3", "A"), b = dir.write("b.mp3", "B");
    // The swap's second half fails its record update: both files end where they began.
    const RenameBatchResult r = renameBatch({{a, b}, {b, a}}, [](std::size_t i) { return i == 0; });
    EXPECT_EQ(readFile(a) + readFile(b), "AB");
    EXPECT_FALSE(r.outcomes[0].ok() && r.outcomes[1].ok());
    EXPECT_EQ(r.outcomes[1].status, MoveStatus::Failed);
    // The callback always returns false, so the single move is put back: the source keeps its
    // content and no target remains.
    const RenameBatchResult single =
        renameBatch({{a, dir.file("n.mp3")}}, [](std::size_t) { return false; });
    EXPECT_EQ(single.outcomes[0].status, MoveStatus::Failed);
    EXPECT_EQ(readFile(a), "A");
    EXPECT_FALSE(exists(dir.file("n.mp3")));
}

TEST(SafeMove, AcrossFileSystemsThroughAVerifiedPartialFile) {
    TempDir dir;
    const std::string other = otherFileSystemFolder(dir.path().string());
    if (other.empty()) GTEST_SKIP() << "no second file system (tmpfs at /dev/shm) to move to";
    RemoveAll cleanup{other};
    // 3 MiB of patterned bytes, so a copy that drops, repeats or shifts a 1 MiB block no longer
    // equals the source.
    std::string bytes(3 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 4096);
    const std::string a = dir.write("a.mp3", bytes);
    ::chmod(a.c_str(), 0640);
    // Captured before the move to compare the modification time the copy must keep.
    const auto before = identityOf(a);

    // A collision is found before any byte is copied.
    test::writeFile(other + "/taken.mp3", "T");
    EXPECT_EQ(moveFile(a, other + "/taken.mp3").status, MoveStatus::Collision);
    EXPECT_EQ(readFile(other + "/taken.mp3"), "T");

    // Cancelled: the source stays, no target, no partial unless asked for.
    std::atomic<bool> stop{false};
    MoveOptions o;
    // With 1 MiB blocks, the first progress report with done above zero sets stop, so the copy
    // halts after one block.
    o.blockSize = 1 << 20;
    o.cancel = &stop;
    o.progress = [&](std::int64_t done, std::int64_t) {
        if (done > 0) stop = true;
    };
    EXPECT_EQ(moveFile(a, other + "/a.mp3", o).status, MoveStatus::Cancelled);
    EXPECT_FALSE(exists(other + "/a.mp3"));
    EXPECT_FALSE(exists(partialPathFor(other + "/a.mp3")));
    // Keeping the partial file lets its size, 1 << 20, show that the copy stopped at the block
    // boundary.
    o.keepPartialOnCancel = true;
    stop = false;
    EXPECT_EQ(moveFile(a, other + "/a.mp3", o).status, MoveStatus::Cancelled);
    EXPECT_EQ(identityOf(partialPathFor(other + "/a.mp3"))->size, 1 << 20);

    // Resumed from the own partial file when its bytes are the source's start.
    stop = false;
    // first records the done value of the first progress report, which shows where copying
    // started.
    std::int64_t first = -1;
    o.progress = [&](std::int64_t done, std::int64_t) {
        if (first < 0) first = done;
    };
    // resumePartial continues after the partial file's 1 MiB only when those bytes match the
    // source's start. A first value of 1 << 20 shows that the first block was not copied again.
    o.resumePartial = true;
    const MoveOutcome moved = moveFile(a, other + "/a.mp3", o);
    ASSERT_EQ(moved.status, MoveStatus::Done) << moved.message;
    EXPECT_TRUE(moved.copied);
    EXPECT_EQ(first, 1 << 20);
    EXPECT_FALSE(exists(a));
    EXPECT_EQ(readFile(other + "/a.mp3"), bytes);
    const auto after = identityOf(other + "/a.mp3");
    // The copy keeps the source's mtime and permission bits 0640, and no partial file is left once
    // it is done.
    EXPECT_EQ(after->mtimeNs, before->mtimeNs);
    struct stat st {};
    ::stat((other + "/a.mp3").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(exists(partialPathFor(other + "/a.mp3")));

    // A partial file that is not the source's start is replaced, never continued.
    const std::string b = dir.write("b.mp3", bytes);
    test::writeFile(partialPathFor(other + "/b.mp3"), "garbage");
    first = -1;
    ASSERT_EQ(moveFile(b, other + "/b.mp3", o).status, MoveStatus::Done);
    // A first value of 0 shows that the garbage partial file was discarded and copying began at
    // byte zero.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(readFile(other + "/b.mp3"), bytes);
}

TEST(SafeMove, SizesOverFourGiB) {
    TempDir dir;
    // 4 GiB plus 123 bytes does not fit in 32 bits, so any narrowing of size in identity, rename
    // or progress shows up.
    const std::int64_t size = (std::int64_t{1} << 32) + 123;
    const std::string big = dir.file("big.wav");
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate makes a sparse file of that size without writing 4 GiB, and pwrite puts real
        // data in its last three bytes.
        ASSERT_EQ(::ftruncate(fd, size), 0) << "sparse files unsupported here";
        ASSERT_EQ(::pwrite(fd, "end", 3, size - 3), 3);
        ::close(fd);
    }
    EXPECT_EQ(identityOf(big)->size, size);
    // This stays in the same folder, so it renames without copying.
    ASSERT_EQ(moveFile(big, dir.file("moved.wav")).status, MoveStatus::Done);
    EXPECT_EQ(identityOf(dir.file("moved.wav"))->size, size);

    // A copy reports the 64-bit total; stopped at once, it leaves nothing behind.
    std::atomic<bool> stop{false};
    std::int64_t total = 0;
    MoveOptions o;
    o.cancel = &stop;
    // all is the total byte count, kept to compare with size. done above zero cancels the copy
    // after its first block.
    o.progress = [&](std::int64_t done, std::int64_t all) {
        total = all;
        if (done > 0) stop = true;
    };
    EXPECT_EQ(copyFileSafely(dir.file("moved.wav"), dir.file("copy.wav"), o).status,
              MoveStatus::Cancelled);
    EXPECT_EQ(total, size);
    // keepPartialOnCancel is not set on o here, so the cancelled copy removes its partial file and
    // leaves nothing.
    EXPECT_FALSE(exists(dir.file("copy.wav")));
    EXPECT_FALSE(exists(partialPathFor(dir.file("copy.wav"))));
}
