// The add and update runs through the window (off the UI thread, rows offered as they are
// stored), drops with names that are not UTF-8, and the single-instance guard.
#include "app_fixture.h"

#include "app/library_tree.h"
#include "app/processing_dialog.h"
#include "app/single_instance.h"

#include "core/media_query.h"

#include "fixtures_library.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLocalServer>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>

using namespace velmora;
using namespace velmora::app;
using velmora::test::AppTest;

namespace {

void waitIdle(MainWindow& w) {
    for (int i = 0; i < 400 && w.runs()->running() != LibraryRuns::Kind::None; ++i)
        QTest::qWait(25);
    QApplication::processEvents();
}

} // namespace

TEST_F(AppTest, AddRunStoresAndListsWithoutBlocking) {
    const std::string music = dir.file("music");
    std::filesystem::create_directories(music + "/sub");
    test::writeFile(music + "/a.mp3", test::songFile("Alpha", "Ann", "One"));
    test::writeFile(music + "/b.mp3", test::songFile("Beta", "Bob", "Two"));
    test::writeFile(music + "/sub/c.mp3", test::songFile("Gamma", "Cid", "Three"));
    test::writeFile(music + "/notes.txt", "not music");
    MainWindow& w = window();
    w.show();

    // "否": only the files directly in the folder.
    MessageService::instance().queueAnswer(1);
    ASSERT_TRUE(w.addFolderAsking(music));
    EXPECT_EQ(MessageService::instance().shown().back().text, "是否包含子目录？");
    EXPECT_TRUE(w.processingDialog()->isVisible());
    EXPECT_EQ(w.processingDialog()->windowTitle(), "正在处理中");
    waitIdle(w);
    EXPECT_FALSE(w.processingDialog()->isVisible());
    EXPECT_EQ(listedRows(), 2);
    EXPECT_EQ(w.statusText(), "添加 2 首，跳过 0 个");

    // "取消" starts nothing; "是" takes the subfolders too (stored songs are not added twice).
    MessageService::instance().queueAnswer(2);
    EXPECT_FALSE(w.addFolderAsking(music));
    EXPECT_EQ(w.runs()->running(), LibraryRuns::Kind::None);
    MessageService::instance().queueAnswer(0);
    ASSERT_TRUE(w.addFolderAsking(music));
    waitIdle(w);
    EXPECT_EQ(w.statusText(), "添加 1 首，跳过 2 个"); // the two stored before are skipped
    EXPECT_EQ(listedRows(), 3);
    EXPECT_EQ(getMediaNumFromDBByConditon(w.database(), createCondition()), 3);

    // The update run forgets songs whose file is gone and lists again.
    std::filesystem::remove(music + "/b.mp3");
    ASSERT_TRUE(w.startUpdateRun());
    waitIdle(w);
    EXPECT_EQ(listedRows(), 2);
    EXPECT_EQ(w.statusText(), "处理完成");
}

TEST_F(AppTest, CancelStopsTheRunAndKeepsWhatWasStored) {
    const std::string music = dir.file("many");
    std::filesystem::create_directories(music);
    for (int i = 0; i < 300; ++i)
        test::writeFile(music + "/s" + std::to_string(i) + ".mp3",
                        test::songFile("S" + std::to_string(i), "A", "B"));
    MainWindow& w = window();
    ASSERT_TRUE(w.startAddRun({{music, true}}));
    QTest::mouseClick(w.processingDialog()->cancelButton(), Qt::LeftButton);
    waitIdle(w);
    EXPECT_TRUE(w.statusText().startsWith("用户中止操作，添加 ")) << w.statusText().toStdString();
    EXPECT_FALSE(w.processingDialog()->isVisible());
    const int stored = getMediaNumFromDBByConditon(w.database(), createCondition());
    EXPECT_LE(stored, 300);
    EXPECT_EQ(listedRows(), stored);
}

TEST_F(AppTest, DropsAddTheFullLocalPathsAsBytes) {
    const std::string folder =
        dir.file("drop") + "/\xD2\xF4\xC0\xD6 with a rather long name " + std::string(200, 'x');
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/\xB8\xE8.mp3";
    test::writeFile(file, test::songFile("Dropped", "D", "E"));
    MainWindow& w = window();
    w.show();
    auto* mime = new QMimeData;
    const QByteArray uri = "file://" + QByteArray::fromStdString(file).toPercentEncoding("/") +
                           "\r\nfile:///no/such/file.mp3\r\n";
    mime->setData("text/uri-list", uri);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    // Straight to the window's handler (the offscreen platform has no drag manager).
    static_cast<QObject&>(w).event(&drop);
    EXPECT_TRUE(drop.isAccepted());
    waitIdle(w);
    EXPECT_EQ(getMediaNumFromDBByConditon(w.database(), createCondition()), 1);
    ASSERT_EQ(listedRows(), 1);
    EXPECT_EQ(w.songList()->allFileInfos()[0].FullName, file);
    delete mime;

    // With AcceptDrag off nothing is taken.
    w.options().AcceptDrag = false;
    w.applyOptions();
    EXPECT_FALSE(w.acceptDrops());
}

namespace {

// $XDG_RUNTIME_DIR for one test: a folder of the test's own (private unless asked otherwise),
// or none.
class RuntimeDir {
  public:
    explicit RuntimeDir(const test::TempDir& dir, mode_t mode = 0700, bool set = true) {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
        path_ = dir.file("run");
        std::filesystem::create_directories(path_);
        ::chmod(path_.c_str(), mode);
        if (set)
            ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~RuntimeDir() {
        if (old_)
            ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::optional<std::string> old_;
};

// Binds a listening socket at `path` as a process would.
int listenAt(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.toLocal8Bit().constData(), sizeof addr.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST(SingleInstance, SecondStartHandsOverItsPathsAndAStaleSocketIsRemoved) {
    test::TempDir dir;
    const RuntimeDir runtime(dir);
    const std::string data = dir.file("data");
    std::filesystem::create_directories(data);
    const QString name = SingleInstance::serverName(data);
    EXPECT_EQ(name, SingleInstance::serverName(data + "/."));

    // A socket file left by a program that died.
    const int fd = listenAt(name);
    ASSERT_GE(fd, 0);
    ::close(fd);

    SingleInstance first(data);
    ASSERT_TRUE(first.claim({}));
    QSignalSpy spy(&first, &SingleInstance::activated);
    SingleInstance second(data);
    const std::vector<std::string> paths = {"/m/\xB8\xE8.mp3", "/m/folder with: colon"};
    EXPECT_FALSE(second.claim(paths));
    ASSERT_TRUE(spy.wait(3000));
    EXPECT_EQ(spy.at(0).at(0).value<std::vector<std::string>>(), paths);

    // A start that died half-way through its message is not taken at its word: what it sent
    // is dropped, and the next start is heard.
    {
        QLocalSocket cut;
        cut.connectToServer(name);
        ASSERT_TRUE(cut.waitForConnected(3000));
        QByteArray message = encodeInstanceMessage({"/m/a.mp3", "/m/b.mp3"});
        message.chop(11); // the last path and the end mark: "8:/m/b.mp3."
        cut.write(message);
        cut.flush();
        cut.disconnectFromServer();
    }
    SingleInstance fourth(data);
    EXPECT_FALSE(fourth.claim({"/m/c.mp3"}));
    ASSERT_TRUE(spy.wait(3000));
    QApplication::processEvents();
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy.at(1).at(0).value<std::vector<std::string>>(),
              std::vector<std::string>{"/m/c.mp3"});

    // Another data folder is another program.
    const std::string other = dir.file("other");
    std::filesystem::create_directories(other);
    SingleInstance third(other);
    EXPECT_TRUE(third.claim({}));
}

TEST(SingleInstance, TheSocketIsInAFolderOnlyTheUserMayEnter) {
    test::TempDir dir;
    const std::string data = dir.file("data");
    std::filesystem::create_directories(data);
    {
        const RuntimeDir runtime(dir);
        EXPECT_TRUE(SingleInstance::serverName(data).startsWith(
            QString::fromStdString(runtime.path() + "/velmora-")));
    }
    // A runtime folder others may enter, or none: a private folder of the data folder.
    for (const bool set : {true, false}) {
        const RuntimeDir runtime(dir, 0777, set);
        const QString name = SingleInstance::serverName(data);
        EXPECT_TRUE(name.startsWith(QString::fromStdString(data + "/.larvessa-socket/velmora-")))
            << name.toStdString();
        SingleInstance first(data);
        ASSERT_TRUE(first.claim({}));
        struct stat st {};
        ASSERT_EQ(::stat((data + "/.larvessa-socket").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST(SingleInstance, ASocketOfAnotherUserGetsNoPaths) {
    if (::getuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    test::TempDir dir;
    const RuntimeDir runtime(dir);
    const std::string data = dir.file("data");
    std::filesystem::create_directories(data);
    const QString name = SingleInstance::serverName(data);
    // Another user's program listening under our name (here: a child that gives up root after
    // binding); it reports how many bytes it was sent.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = listenAt(name);
        if (fd < 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0 || ::listen(fd, 1) != 0)
            ::_exit(1);
        const char ready = 'L';
        (void)!::write(report[1], &ready, 1);
        const int peer = ::accept(fd, nullptr, nullptr);
        std::uint32_t got = 0;
        char buffer[4096];
        for (ssize_t n; peer >= 0 && (n = ::read(peer, buffer, sizeof buffer)) > 0;)
            got += static_cast<std::uint32_t>(n);
        (void)!::write(report[1], &got, sizeof got);
        ::_exit(0);
    }
    ::close(report[1]);
    char ready = 0;
    ASSERT_EQ(::read(report[0], &ready, 1), 1);
    SingleInstance first(data);
    EXPECT_TRUE(first.claim({"/home/me/private.mp3"})); // this start runs as the first
    std::uint32_t got = 1;
    EXPECT_EQ(::read(report[0], &got, sizeof got), static_cast<ssize_t>(sizeof got));
    EXPECT_EQ(got, 0u);
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
}

TEST(SingleInstance, MessagesDecodeOnlyWhenWhole) {
    const std::vector<std::string> paths = {"a", "", std::string("b\0c", 3)};
    bool complete = false;
    EXPECT_EQ(decodeInstanceMessage(encodeInstanceMessage(paths), &complete), paths);
    EXPECT_TRUE(complete);
    decodeInstanceMessage("5:ab", &complete);
    EXPECT_FALSE(complete);
    decodeInstanceMessage("x:ab", &complete);
    EXPECT_FALSE(complete);
    // Cut between two paths.
    decodeInstanceMessage("1:a1:b", &complete);
    EXPECT_FALSE(complete);
    decodeInstanceMessage("1:a.1:b.", &complete);
    EXPECT_FALSE(complete);
}
