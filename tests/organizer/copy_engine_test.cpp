// The copy engine on real files: events, resume of its own partial file only, existing targets
// never touched, same-file cases, 64-bit sizes, stop, and a copy killed half-way across two file
// systems that the next run finishes.
#include "organizer/copy_engine.h"

#include "fileops/safe_move.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora::organizer {
namespace {

using namespace velmora::test;
namespace fo = velmora::fileops;

// Fills n bytes with a repeatable sequence. i*131 alone would repeat every 256 bytes, and the
// i/251 term shifts it so that blocks at different offsets differ, which makes a resume from the
// wrong place visible in the content. For n=3 and seed 1, the bytes are 7, 138 and 13.
std::string pattern(std::size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
    return s;
}

// Records every engine event in arrival order; OnEnd also copies LastReport so each finished entry
// keeps its status and message. Attaching again replaces all four callbacks, so a second Recorder
// sees only later runs.
struct Recorder {
    std::vector<std::string> msgs;
    std::vector<std::uint64_t> begins, processes;
    std::vector<std::pair<bool, int>> ends;
    std::vector<EntryReport> reports;
    void attach(TZnCopy& e) {
        e.OnMsg = [this](const std::string& m) { msgs.push_back(m); };
        e.OnBegin = [this](std::uint64_t n) { begins.push_back(n); };
        e.OnProcess = [this](std::uint64_t n) { processes.push_back(n); };
        e.OnEnd = [this, &e](bool ok, int left) {
            ends.emplace_back(ok, left);
            reports.push_back(e.LastReport());
        };
    }
};

bool exists(const std::string& p) {
    return fo::identityOf(p).has_value();
}

// The doubled AddFile leaves two entries. Progress is cumulative in 4096-byte steps, 4096 then
// 8192, then the last 1808 bytes up to 10000. The empty file reports its size 0 once. The second
// value of each end event is the number of files still queued, 1 and then 0.
TEST(CopyEngine, ReportsBlocksAndEmptyFiles) {
    TempDir dir;
    const std::string src = dir.write("a.bin", pattern(10000));
    const std::string empty = dir.write("e.bin", "");
    TZnCopy e;
    Recorder r;
    r.attach(e);
    ASSERT_TRUE(e.AddFile(src, dir.file("out/a.bin")));
    ASSERT_TRUE(e.AddFile(src, dir.file("out/a.bin"))); // queued once
    ASSERT_TRUE(e.AddFile(empty, dir.file("out/e.bin")));
    EXPECT_EQ(e.FileNum(), 2);
    e.Start();
    e.Wait();
    EXPECT_EQ(r.begins, (std::vector<std::uint64_t>{10000, 0}));
    EXPECT_EQ(r.processes, (std::vector<std::uint64_t>{4096, 8192, 10000, 0}));
    EXPECT_EQ(r.ends, (std::vector<std::pair<bool, int>>{{true, 1}, {true, 0}}));
    EXPECT_EQ(readFile(dir.file("out/a.bin")), pattern(10000));
    EXPECT_TRUE(exists(src)); // copy mode keeps the source
    EXPECT_EQ(e.FileNum(), 0);

    // Cut within one file system: a rename, the source is gone.
    TZnCopy cut;
    Recorder rc;
    rc.attach(cut);
    // In cut mode within one file system, the source is gone once the entry is done.
    cut.CopyMode = cmCut;
    ASSERT_TRUE(cut.AddFile(empty, dir.file("moved/e.bin")));
    cut.Start();
    cut.Wait();
    EXPECT_EQ(rc.ends, (std::vector<std::pair<bool, int>>{{true, 0}}));
    EXPECT_FALSE(exists(empty));
    EXPECT_TRUE(exists(dir.file("moved/e.bin")));
}

// SetBufSize accepts 1024 to 10240 inclusive; each rejected value sends one message and keeps the
// earlier size. Start with nothing queued only sends a message, and AddFile of a missing source
// returns false with a message naming the path. All four messages are expected in exactly this
// order.
TEST(CopyEngine, SettingsAndMessages) {
    TempDir dir;
    TZnCopy e;
    Recorder r;
    r.attach(e);
    EXPECT_FALSE(e.SetBufSize(1023));
    EXPECT_FALSE(e.SetBufSize(10241));
    EXPECT_TRUE(e.SetBufSize(1024));
    EXPECT_TRUE(e.SetBufSize(10240));
    EXPECT_EQ(e.BufSize(), 10240);
    e.Start();
    EXPECT_FALSE(e.AddFile(dir.file("none.mp3"), dir.file("x.mp3")));
    EXPECT_EQ(r.msgs, (std::vector<std::string>{"提示: 请输入1024至10240之间的数值",
                                                "提示: 请输入1024至10240之间的数值",
                                                "提示: 请添加文件到拷贝列表中",
                                                "错误: 源文件丢失(" + dir.file("none.mp3") + ")"}));
}

// The partial file holds the source's first 3000 bytes, so the engine announces a resume and
// begins with the 7000 bytes still to copy. Afterwards the partial file is gone.
TEST(CopyEngine, ResumesOnlyItsOwnMatchingPartialFile) {
    TempDir dir;
    const std::string src = dir.write("a.bin", pattern(10000));
    const std::string dest = dir.file("out/a.bin");
    std::filesystem::create_directories(dir.file("out"));
    writeFile(fo::partialPathFor(dest), pattern(10000).substr(0, 3000));
    TZnCopy e;
    Recorder r;
    r.attach(e);
    e.CopyMode = cmCut;
    e.IoSize = 1 << 20;
    // Across file systems the partial file is what gets continued; within one, a cut is a
    // rename, so copy mode shows the resume here.
    e.CopyMode = cmCopy;
    ASSERT_TRUE(e.AddFile(src, dest));
    e.Start();
    e.Wait();
    EXPECT_EQ(r.msgs, std::vector<std::string>{"提示: 开启断点拷贝功能(" + dest + ")"});
    EXPECT_EQ(r.begins, std::vector<std::uint64_t>{7000});
    EXPECT_EQ(readFile(dest), pattern(10000));
    EXPECT_FALSE(exists(fo::partialPathFor(dest)));

    // A partial file that is not the source's start is copied over from the beginning.
    const std::string dest2 = dir.file("out/b.bin");
    // 3000 bytes of 'x' do not match the source's start, so the copy starts from zero and the
    // begin event reports all 10000 bytes.
    writeFile(fo::partialPathFor(dest2), std::string(3000, 'x'));
    Recorder r2;
    r2.attach(e);
    ASSERT_TRUE(e.AddFile(src, dest2));
    e.Start();
    e.Wait();
    EXPECT_EQ(r2.begins, std::vector<std::uint64_t>{10000});
    EXPECT_EQ(readFile(dest2), pattern(10000));
}

// One run with four entries, repeated for both AutoDo modes with the same outcome. A foreign file
// at the target is a collision and reports failure, and a FIFO source is refused as not regular. A
// hard link or the source itself needs nothing and reports success. Every file keeps its content,
// and no out/fifo appears.
TEST(CopyEngine, ExistingTargetsAreNeverTouched) {
    TempDir dir;
    const std::string src = dir.write("a.bin", pattern(10000));
    const std::string other = dir.write("out/a.bin", "someone else's file, shorter or longer");
    const std::string link = dir.file("out/link.bin");
    // The hard link shares the source's identity, so the engine treats it as the same file.
    ASSERT_EQ(::link(src.c_str(), link.c_str()), 0);
    ::mkfifo(dir.file("fifo").c_str(), 0600);

    for (TAutoDo mode : {adRestore, adDelete}) {
        TZnCopy e;
        Recorder r;
        r.attach(e);
        e.CopyMode = cmCut;
        e.AutoDo = mode;
        ASSERT_TRUE(e.AddFile(src, other)); // another file: collision
        ASSERT_TRUE(e.AddFile(src, link));  // a hard link of the source: nothing to do
        ASSERT_TRUE(e.AddFile(src, src));   // the source itself: nothing to do
        ASSERT_TRUE(e.AddFile(dir.file("fifo"), dir.file("out/fifo")));
        e.Start();
        e.Wait();
        ASSERT_EQ(r.reports.size(), 4u);
        EXPECT_FALSE(r.ends[0].first);
        EXPECT_EQ(r.reports[0].status, fo::MoveStatus::Collision);
        EXPECT_TRUE(r.ends[1].first);
        EXPECT_EQ(r.reports[1].status, fo::MoveStatus::NothingToDo);
        EXPECT_TRUE(r.ends[2].first);
        EXPECT_EQ(r.reports[2].status, fo::MoveStatus::NothingToDo);
        EXPECT_FALSE(r.ends[3].first);
        EXPECT_EQ(r.reports[3].status, fo::MoveStatus::NotRegular);
        EXPECT_EQ(readFile(src), pattern(10000));
        EXPECT_EQ(readFile(other), "someone else's file, shorter or longer");
        EXPECT_EQ(readFile(link), pattern(10000));
        EXPECT_FALSE(exists(dir.file("out/fifo")));
    }
}

// With Root set, a target reached through the escape symlink and one whose .. climbs above root
// are both refused as OutsideRoot. Nothing is created at either real location.
TEST(CopyEngine, RefusesTargetsOutsideTheRoot) {
    TempDir dir;
    const std::string src = dir.write("a.bin", "x");
    std::filesystem::create_directories(dir.file("root"));
    std::filesystem::create_symlink(dir.file("elsewhere"), dir.file("root/escape"));
    std::filesystem::create_directories(dir.file("elsewhere"));
    TZnCopy e;
    Recorder r;
    r.attach(e);
    e.Root = dir.file("root");
    ASSERT_TRUE(e.AddFile(src, dir.file("root/escape/a.bin")));
    ASSERT_TRUE(e.AddFile(src, dir.file("root/../a2.bin")));
    e.Start();
    e.Wait();
    ASSERT_EQ(r.reports.size(), 2u);
    EXPECT_EQ(r.reports[0].status, fo::MoveStatus::OutsideRoot);
    EXPECT_EQ(r.reports[1].status, fo::MoveStatus::OutsideRoot);
    EXPECT_FALSE(exists(dir.file("elsewhere/a.bin")));
    EXPECT_FALSE(exists(dir.file("a2.bin")));
}

TEST(CopyEngine, SizesBeyondFourGiB) {
    TempDir dir;
    // 2^32 + 10000 bytes, which a 32-bit counter would wrap to 10000. The file is made by
    // truncating to 2^32 bytes and writing the 10000 pattern bytes at that offset, so the first 4
    // GiB are never written.
    const std::int64_t big = (std::int64_t{1} << 32) + 10000;
    const std::string src = dir.file("big.bin");
    {
        const int fd = ::open(src.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, big - 10000), 0);
        const std::string tail = pattern(10000);
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), big - 10000), 10000);
        ::close(fd);
    }
    // A move within the file system: a rename, with the whole 64-bit size in the events.
    // (Resuming is covered with smaller files: checking a 4 GiB prefix takes many seconds.)
    const std::string dest = src;
    TZnCopy cut;
    Recorder rc;
    rc.attach(cut);
    cut.CopyMode = cmCut;
    ASSERT_TRUE(cut.AddFile(dest, dir.file("moved/big.bin")));
    cut.Start();
    cut.Wait();
    EXPECT_EQ(rc.begins, std::vector<std::uint64_t>{static_cast<std::uint64_t>(big)});
    EXPECT_EQ(fo::identityOf(dir.file("moved/big.bin"))->size, big);
}

TEST(CopyEngine, StopAnswersQuicklyAndTheNextStartContinues) {
    TempDir dir;
    // 8 MiB are copied while each progress event sleeps 200 µs. After 20 blocks, Stop must return
    // within 500 ms, report one unfinished entry, keep it queued and leave only a non-empty
    // partial file.
    const std::string src = dir.write("a.bin", pattern(8 << 20));
    const std::string dest = dir.file("out/a.bin");
    TZnCopy e;
    std::atomic<int> blocks{0};
    std::vector<std::pair<bool, int>> ends;
    e.OnProcess = [&](std::uint64_t) {
        ++blocks;
        std::this_thread::sleep_for(std::chrono::microseconds(200)); // a slow disk
    };
    e.OnEnd = [&](bool ok, int left) { ends.emplace_back(ok, left); };
    ASSERT_TRUE(e.AddFile(src, dest));
    e.Start();
    // This loop never pumps events, so the count rises on the engine's side while the loop sleeps;
    // hence the atomic.
    while (blocks < 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto t0 = std::chrono::steady_clock::now();
    e.Stop();
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(waited, std::chrono::milliseconds(500));
    EXPECT_FALSE(e.Busy());
    EXPECT_EQ(ends, (std::vector<std::pair<bool, int>>{{false, 1}}));
    EXPECT_EQ(e.FileNum(), 1); // the entry stays for the next start
    EXPECT_FALSE(exists(dest));
    const auto partial = fo::identityOf(fo::partialPathFor(dest));
    ASSERT_TRUE(partial);
    EXPECT_GT(partial->size, 0);

    std::vector<std::uint64_t> begins;
    e.OnProcess = nullptr;
    e.OnBegin = [&](std::uint64_t n) { begins.push_back(n); };
    e.Start();
    e.Wait();
    // The second start resumes from the partial file: its begin event is 8 MiB less the bytes
    // already there, and the result matches the source.
    EXPECT_EQ(begins,
              std::vector<std::uint64_t>{static_cast<std::uint64_t>((8 << 20) - partial->size)});
    EXPECT_EQ(readFile(dest), pattern(8 << 20));
}

// Once SetHandOver is set, the engine calls the given function, counted in notified, and events
// run only where the owner delivers them, here inside Wait. 50000 bytes would otherwise give 13
// progress events of 4096 bytes, but handed-over progress is merged, so the owner sees one begin,
// one progress and one end.
TEST(CopyEngine, EventsAreHandedToTheOwnersThread) {
    TempDir dir;
    const std::string src = dir.write("a.bin", pattern(50000));
    TZnCopy e;
    const auto owner = std::this_thread::get_id();
    int onOwner = 0, elsewhere = 0;
    auto count = [&] { (std::this_thread::get_id() == owner ? onOwner : elsewhere)++; };
    e.OnBegin = [&](std::uint64_t) { count(); };
    e.OnProcess = [&](std::uint64_t) { count(); };
    e.OnEnd = [&](bool, int) { count(); };
    std::atomic<int> notified{0};
    e.SetHandOver([&] { ++notified; });
    ASSERT_TRUE(e.AddFile(src, dir.file("out/a.bin")));
    e.Start();
    e.Wait(); // delivers the hand-overs while waiting
    EXPECT_EQ(elsewhere, 0);
    // Handed over, progress is the latest count at most every 20 ms and at the end: one step.
    EXPECT_EQ(onOwner, 1 + 1 + 1);
    EXPECT_GT(notified, 0);
}

// A folder on another file system than `dir`: /dev/shm when it is one, else a tmpfs mounted
// for the test (needs root). Empty when neither is possible.
class OtherFileSystem {
  public:
    // Compares the device numbers of dir and /dev/shm. A writable /dev/shm on another device gets
    // a fresh mkdtemp folder; if mkdtemp fails, the path stays empty and no mount is tried.
    // Otherwise a 256 MiB tmpfs is mounted at dir/tmpfs, which fails without privilege and also
    // leaves the path empty.
    explicit OtherFileSystem(const TempDir& dir) {
        const auto here = fo::identityFollowing(dir.path().string());
        if (const auto shm = fo::identityFollowing("/dev/shm");
            shm && here && shm->device != here->device && ::access("/dev/shm", W_OK) == 0) {
            char tmpl[] = "/dev/shm/velmora-test-XXXXXX";
            if (::mkdtemp(tmpl)) path_ = tmpl;
            return;
        }
        const std::string mnt = dir.file("tmpfs");
        std::filesystem::create_directories(mnt);
        if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256m") == 0) {
            path_ = mnt;
            mounted_ = true;
        }
    }
    // A mounted tmpfs is detached lazily so that open files cannot block it, while a /dev/shm
    // folder is removed. In the test, other is declared after dir, so this runs before TempDir
    // cleans up.
    ~OtherFileSystem() {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
        else if (!path_.empty())
            std::filesystem::remove_all(path_);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    bool mounted_ = false;
};

TEST(CopyEngine, KilledMoveAcrossFileSystemsIsFinishedByTheNextRun) {
    TempDir dir;
    OtherFileSystem other(dir);
    if (other.path().empty()) GTEST_SKIP() << "no second file system (no /dev/shm tmpfs, not root)";
    // 48 MiB at 100 µs per block gives the parent time to kill the child in the middle of the
    // copy.
    const std::size_t size = 48 << 20;
    const std::string src = other.path() + "/song.bin";
    writeFile(src, pattern(size, 3));
    const std::string dest = dir.file("lib/song.bin");

    // The cut runs in a process of its own that can be killed outright; _exit ends the child
    // without running the test framework's exit handlers.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TZnCopy e;
        e.CopyMode = cmCut;
        e.OnProcess = [](std::uint64_t) { ::usleep(100); };
        e.AddFile(src, dest);
        e.Start();
        e.Wait();
        ::_exit(0);
    }
    const std::string partial = fo::partialPathFor(dest);
    // Polls for up to about five seconds, 5000 times 1 ms, until the partial file grows past 4
    // MiB.
    for (int i = 0; i < 5000; ++i) {
        const auto p = fo::identityOf(partial);
        if (p && p->size > (4 << 20)) break;
        ::usleep(1000);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A normal exit would mean the move finished before the kill, leaving no partial file to
    // resume from.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before it could be killed";
    const auto left = fo::identityOf(partial);
    ASSERT_TRUE(left);
    EXPECT_TRUE(exists(src));
    EXPECT_FALSE(exists(dest));

    TZnCopy e;
    Recorder r;
    r.attach(e);
    e.CopyMode = cmCut;
    e.IoSize = 1 << 20;
    ASSERT_TRUE(e.AddFile(src, dest));
    e.Start();
    e.Wait();
    ASSERT_EQ(r.ends.size(), 1u);
    EXPECT_TRUE(r.ends[0].first) << r.reports[0].message;
    EXPECT_EQ(r.msgs, std::vector<std::string>{"提示: 开启断点拷贝功能(" + dest + ")"});
    ASSERT_EQ(r.begins.size(), 1u);
    EXPECT_LE(r.begins[0], size - static_cast<std::size_t>(left->size));
    EXPECT_EQ(readFile(dest), pattern(size, 3));
    // The finished cut removes both the source on the other file system and the partial file.
    EXPECT_FALSE(exists(src));
    EXPECT_FALSE(exists(partial));
}

} // namespace
} // namespace velmora::organizer
