/*
 * Exercises the atomic file writers and InputFile on a real file system. rewriteFileAtomically and
 * writeFileAtomically hand a producer an OutputFile and put its output in place only when the
 * producer returns a successful Result; a producer that fails, throws or dies leaves the original
 * untouched and, as the folder listings check, no temporary file. A producer may open the same
 * path with InputFile and copy parts of the old contents while writing. Mode, group, extended
 * attributes and symbolic links survive a save.
 */
#include "shared/file_io.h"
#include "shared/scratch_file.h"
#include "test_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include <gtest/gtest.h>

using namespace velmora;

namespace {
// Sorted names of a folder's entries, so a leftover temporary file shows up as an extra entry and
// the listing order does not matter.
std::vector<std::string> entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(AtomicRewrite, ReplacesContentAndKeepsPermissions) {
    test::TempDir dir;
    const std::string path = dir.write("a.mp3", "old content");
    ::chmod(path.c_str(), 0640);
    // The producer reads the file it is replacing: "new " plus the 7 bytes from offset 4 of "old
    // content", which are "content", gives "new content".
    const auto r = rewriteFileAtomically(path, [&](OutputFile& out) {
        auto in = InputFile::open(path);
        return Result{out.write("new ") && out.copyFrom(*in, 4, 7), "copy failed"};
    });
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(test::readFile(path), "new content");
    struct stat st {};
    ::stat(path.c_str(), &st);
    // 07777 keeps the set-id and sticky bits too, so the whole mode is compared, not just the
    // permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"a.mp3"});
}

TEST(AtomicRewrite, FailuresLeaveTheOriginalAndNoTemporaryFile) {
    test::TempDir dir;
    const std::string path = dir.write("a.mp3", "original");
    // The producer fails half-way, or throws.
    EXPECT_FALSE(rewriteFileAtomically(path, [](OutputFile& out) {
        out.write("partial");
        return Result::failure("disk full");
    }));
    EXPECT_FALSE(rewriteFileAtomically(path, [](OutputFile& out) -> Result {
        out.write("partial");
        throw std::runtime_error("boom");
    }));
    // Copying more than the source holds is a failure, not a short file.
    EXPECT_FALSE(rewriteFileAtomically(path, [&](OutputFile& out) {
        auto in = InputFile::open(path);
        return Result{out.copyFrom(*in, 0, 1000), "short"};
    }));
    // Read-only files are refused for everybody; missing files and folders too.
    ::chmod(path.c_str(), 0444);
    const auto ro = rewriteFileAtomically(path, [](OutputFile& out) {
        return Result{out.write("x"), ""};
    });
    EXPECT_FALSE(ro);
    // The error text names the cause, not only that the save failed.
    EXPECT_NE(ro.error.find("read-only"), std::string::npos);
    EXPECT_FALSE(rewriteFileAtomically(dir.file("missing.mp3"),
                                       [](OutputFile&) { return Result::success(); }));
    EXPECT_FALSE(
        rewriteFileAtomically(dir.path().string(), [](OutputFile&) { return Result::success(); }));
    EXPECT_EQ(test::readFile(path), "original");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"a.mp3"});
}

TEST(InputFile, BoundedReadsAndNonRegularFiles) {
    test::TempDir dir;
    auto f = InputFile::open(dir.write("a.bin", "0123456789"));
    ASSERT_TRUE(f);
    // read clamps to the end: from offset 8 of a 10-byte file only two bytes remain, and at or
    // past the end, the largest offset included, it gives empty.
    EXPECT_EQ(f->size(), 10u);
    EXPECT_EQ(f->read(8, 100), "89");
    EXPECT_EQ(f->read(10, 5), "");
    EXPECT_EQ(f->read(UINT64_MAX, 5), "");
    std::string out;
    // readExact fails rather than return fewer bytes; offset UINT64_MAX - 1 plus 3 would wrap
    // around and must not be mistaken for an in-range read.
    EXPECT_FALSE(f->readExact(8, 3, out));
    EXPECT_FALSE(f->readExact(UINT64_MAX - 1, 3, out));
    EXPECT_TRUE(f->readExact(2, 3, out));
    EXPECT_EQ(out, "234");
    // A folder is not a regular file, so open refuses it, as it does a missing path.
    EXPECT_FALSE(InputFile::open(dir.path().string()));
    EXPECT_FALSE(InputFile::open(dir.file("missing")));
}

TEST(AtomicRewrite, ThroughASymbolicLinkTheTargetChanges) {
    test::TempDir dir;
    const std::string target = dir.write("real/a.mp3", "old");
    std::filesystem::create_symlink(target, dir.path() / "link.mp3");
    ASSERT_TRUE(rewriteFileAtomically(dir.file("link.mp3"), [](OutputFile& out) {
        return Result{out.write("new"), ""};
    }));
    // The link itself stays a link; only the file it points to gets the new bytes.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.mp3"));
    EXPECT_EQ(test::readFile(target), "new");
}

namespace {
Result writeText(OutputFile& out, const std::string& text) {
    return out.write(text) ? Result::success() : Result::failure("write");
}
} // namespace

TEST(AtomicRewrite, AKilledSaveLeavesNoFileBehind) {
    test::TempDir dir;
    const std::string path = dir.write("song.mp3", "original");
    // The save runs in a child process so it can die mid-write without taking the test down.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rewriteFileAtomically(path, [](OutputFile& out) {
            out.write(std::string(100000, 'x'));
            ::_exit(9); // killed in the middle of the save
            // Never reached, but gives the lambda its Result return type.
            return Result::success();
        });
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit code 9 shows the child died inside the producer, not before the save began.
    ASSERT_EQ(WEXITSTATUS(status), 9);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"song.mp3"}));
    EXPECT_EQ(test::readFile(path), "original");
    // A temporary file left by an old kill elsewhere is swept; a fresh one (a save in progress)
    // is not.
    const std::string stale = dir.write(".vlmtmp.abc123", "old");
    dir.write(".vlmtmp.def456", "new");
    // Access time is left as is (UTIME_OMIT) and modification time set two hours back, so only
    // this file looks stale.
    const timespec old[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 7200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), old, 0), 0);
    ASSERT_TRUE(rewriteFileAtomically(path, [](OutputFile& out) { return writeText(out, "v2"); }));
    // The save swept the old temporary file and kept the fresh one.
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{".vlmtmp.def456", "song.mp3"}));
}

TEST(AtomicRewrite, LongNamesAttributesGroupAndLinks) {
    test::TempDir dir;
    // The longest name a folder entry can have.
    const std::string longName = std::string(251, 'n') + ".mp3";
    // 251 + 4 = 255 bytes; the save must still succeed for a file with a name this long.
    const std::string path = dir.write(longName, "original");
    ASSERT_TRUE(rewriteFileAtomically(path, [](OutputFile& out) { return writeText(out, "v2"); }));
    EXPECT_EQ(test::readFile(path), "v2");

    // Extended attributes (and with them access control lists) and the group stay.
    const std::string tagged = dir.write("tagged.mp3", "original");
    // Some file systems refuse user attributes, so the attribute check below runs only when
    // setting one worked.
    const bool xattrs = ::setxattr(tagged.c_str(), "user.velmora.note", "kept", 4, 0) == 0;
    struct stat before {};
    ASSERT_EQ(::stat(tagged.c_str(), &before), 0);
    ASSERT_TRUE(
        rewriteFileAtomically(tagged, [](OutputFile& out) { return writeText(out, "v2"); }));
    struct stat after {};
    ASSERT_EQ(::stat(tagged.c_str(), &after), 0);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (xattrs) {
        char value[16] = {};
        EXPECT_EQ(::getxattr(tagged.c_str(), "user.velmora.note", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }

    // A new file through a link (a playlist kept elsewhere) is written at the link's target,
    // with the umask applied; the link stays a link.
    std::filesystem::create_directories(dir.file("real"));
    std::filesystem::create_symlink("real/list.m3u", dir.file("list.m3u"));
    // With umask 027 a new file comes out as 0640, which the mode check below expects.
    const mode_t oldMask = ::umask(027);
    const Result made = writeFileAtomically(dir.file("list.m3u"),
                                            [](OutputFile& out) { return writeText(out, "a\n"); });
    ::umask(oldMask);
    ASSERT_TRUE(made) << made.error;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("list.m3u")));
    EXPECT_EQ(test::readFile(dir.file("real/list.m3u")), "a\n");
    struct stat made_st {};
    ASSERT_EQ(::stat(dir.file("real/list.m3u").c_str(), &made_st), 0);
    EXPECT_EQ(made_st.st_mode & 0777, 0640u);
    // No temporary file is left beside the target.
    EXPECT_EQ(entries(dir.file("real")), (std::vector<std::string>{"list.m3u"}));
}

TEST(ScratchFile, HasNoNameAndTheWritersRewriteItInPlace) {
    std::string error;
    auto scratch = ScratchFile::create(&error);
    ASSERT_TRUE(scratch) << error;
    struct stat st {};
    ASSERT_EQ(::fstat(scratch->fd(), &st), 0);
    EXPECT_EQ(st.st_nlink, 0u); // nothing a kill could leave behind
    // The writers must work on a file that has no folder entry, reaching it only through
    // scratch->path().
    ASSERT_TRUE(writeFileAtomically(scratch->path(), [](OutputFile& out) {
        return out.write("v1") ? Result::success() : Result::failure("write");
    }));
    // A writer reads the old contents while it makes the new ones, as the tag savers do.
    const Result r = rewriteFileAtomically(scratch->path(), [&](OutputFile& out) {
        auto in = InputFile::open(scratch->path());
        if (!in || !out.copyFrom(*in, 0, in->size()) || !out.write("+v2"))
            return Result::failure("write");
        return Result::success();
    });
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(test::readFile(scratch->path()), "v1+v2");
    ASSERT_TRUE(rewriteFileAtomically(scratch->path(), [](OutputFile& out) {
        return out.write("v3") ? Result::success() : Result::failure("write");
    }));
    EXPECT_EQ(test::readFile(scratch->path()), "v3"); // shorter: nothing of the old is left

    // A descriptor path of a named file is that file, written the usual way.
    test::TempDir dir;
    const std::string named = dir.write("named.txt", "old");
    // The descriptor stays open until after the save, so its /proc/self/fd path keeps naming the
    // file.
    const int fd = ::open(named.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(rewriteFileAtomically("/proc/self/fd/" + std::to_string(fd), [](OutputFile& out) {
        return out.write("new") ? Result::success() : Result::failure("write");
    }));
    ::close(fd);
    EXPECT_EQ(test::readFile(named), "new");
    // Writing through the descriptor path changed the named file and left nothing else in its
    // folder.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"named.txt"});
}
