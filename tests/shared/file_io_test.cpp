#include "shared/file_io.h"
#include "test_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace velmora;

namespace {
std::vector<std::string> entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST(AtomicRewrite, ReplacesContentAndKeepsPermissions) {
    test::TempDir dir;
    const std::string path = dir.write("a.mp3", "old content");
    ::chmod(path.c_str(), 0640);
    const auto r = rewriteFileAtomically(path, [&](OutputFile& out) {
        auto in = InputFile::open(path);
        return Result{out.write("new ") && out.copyFrom(*in, 4, 7), "copy failed"};
    });
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(test::readFile(path), "new content");
    struct stat st {};
    ::stat(path.c_str(), &st);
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
    const auto ro = rewriteFileAtomically(path, [](OutputFile& out) { return Result{out.write("x"), ""}; });
    EXPECT_FALSE(ro);
    EXPECT_NE(ro.error.find("read-only"), std::string::npos);
    EXPECT_FALSE(rewriteFileAtomically(dir.file("missing.mp3"), [](OutputFile&) { return Result::success(); }));
    EXPECT_FALSE(rewriteFileAtomically(dir.path().string(), [](OutputFile&) { return Result::success(); }));
    EXPECT_EQ(test::readFile(path), "original");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"a.mp3"});
}

TEST(InputFile, BoundedReadsAndNonRegularFiles) {
    test::TempDir dir;
    auto f = InputFile::open(dir.write("a.bin", "0123456789"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->size(), 10u);
    EXPECT_EQ(f->read(8, 100), "89");
    EXPECT_EQ(f->read(10, 5), "");
    EXPECT_EQ(f->read(UINT64_MAX, 5), "");
    std::string out;
    EXPECT_FALSE(f->readExact(8, 3, out));
    EXPECT_FALSE(f->readExact(UINT64_MAX - 1, 3, out));
    EXPECT_TRUE(f->readExact(2, 3, out));
    EXPECT_EQ(out, "234");
    EXPECT_FALSE(InputFile::open(dir.path().string()));
    EXPECT_FALSE(InputFile::open(dir.file("missing")));
}

TEST(AtomicRewrite, ThroughASymbolicLinkTheTargetChanges) {
    test::TempDir dir;
    const std::string target = dir.write("real/a.mp3", "old");
    std::filesystem::create_symlink(target, dir.path() / "link.mp3");
    ASSERT_TRUE(rewriteFileAtomically(dir.file("link.mp3"), [](OutputFile& out) { return Result{out.write("new"), ""}; }));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.mp3"));
    EXPECT_EQ(test::readFile(target), "new");
}
