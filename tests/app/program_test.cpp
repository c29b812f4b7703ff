// The program as a user starts it: a library that cannot be opened stops the start with a clear
// message and a non-zero exit, and a second start hands its arguments to the first and exits 0.
#include "app/single_instance.h"

#include "core/media_query.h"
#include "core/schema.h"

#include "fixtures_library.h"
#include "test_files.h"

#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>

using namespace velmora;

namespace {

QString programPath() {
    return QStringLiteral(VELMORA_BINARY_DIR "/src/app/larvessa");
}

QProcessEnvironment programEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VELMORA_MESSAGE_ANSWER", "0");
    return env;
}

} // namespace

TEST(Program, ALibraryThatCannotBeOpenedStopsTheStartAndIsLeftAlone) {
    test::TempDir dir;
    struct Case {
        const char* name;
        bool folder;
    };
    for (const Case c : {Case{"folder", true}, Case{"garbage", false}}) {
        const std::string data = dir.file(c.name);
        std::filesystem::create_directories(data);
        const std::string db = data + "/SongInfo.db";
        const std::string garbage(4096, 'x');
        if (c.folder)
            std::filesystem::create_directories(db);
        else
            test::writeFile(db, garbage);
        QProcess p;
        p.setProcessEnvironment(programEnvironment());
        p.start(programPath(), {"--data-dir", QString::fromStdString(data)});
        ASSERT_TRUE(p.waitForFinished(20000)) << c.name;
        EXPECT_NE(p.exitCode(), 0) << c.name;
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains("message: 无法打开音乐库：")) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromStdString(db))) << err.toStdString();
        EXPECT_NE(test::readFile(data + "/Larvessa.log").find(db), std::string::npos);
        if (c.folder)
            EXPECT_TRUE(std::filesystem::is_directory(db));
        else
            EXPECT_EQ(test::readFile(db), garbage);
    }
}

TEST(Program, SecondStartHandsItsFilesToTheFirstAndExitsZero) {
    test::TempDir dir;
    const std::string data = dir.file("data");
    const std::string music = dir.file("music");
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(music);
    test::writeFile(music + "/one.mp3", test::songFile("One", "A", "B"));

    QProcess first;
    first.setProcessEnvironment(programEnvironment());
    first.start(programPath(), {"--data-dir", QString::fromStdString(data)});
    ASSERT_TRUE(first.waitForStarted(10000));
    // Wait until the first start listens.
    bool listening = false;
    for (int i = 0; i < 200 && !listening; ++i) {
        QThread::msleep(50);
        QLocalSocket probe;
        probe.connectToServer(app::SingleInstance::serverName(data));
        listening = probe.waitForConnected(100);
    }
    ASSERT_TRUE(listening);

    QProcess second;
    second.setProcessEnvironment(programEnvironment());
    second.setWorkingDirectory(QString::fromStdString(dir.file("")));
    second.start(programPath(), {"--data-dir", QString::fromStdString(data), "music"});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    // The first adds the folder through its add run.
    int stored = 0;
    for (int i = 0; i < 200 && stored == 0; ++i) {
        QThread::msleep(50);
        if (auto db = openMediaLibrary(data))
            stored = getMediaNumFromDBByConditon(*db, createCondition());
    }
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    first.waitForFinished(5000);
    if (first.state() != QProcess::NotRunning) first.kill();
}

// SIGTERM (a logout, `kill`) closes the window as "退出" does: the runs stop, the library is
// closed and the options are written, and the program ends normally instead of being killed.
TEST(Program, TerminationClosesTheWindowInOrder) {
    test::TempDir dir;
    const std::string data = dir.file("data");
    const std::string ini = data + "/Larvessa.ini";
    QProcess p;
    p.setProcessEnvironment(programEnvironment());
    p.start(programPath(), {"--data-dir", QString::fromStdString(data)});
    ASSERT_TRUE(p.waitForStarted(20000));
    // The library file is made after the handler is in place.
    for (int i = 0; i < 600 && !std::filesystem::exists(data + "/SongInfo.db"); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(std::filesystem::exists(data + "/SongInfo.db"));
    std::filesystem::remove(ini);
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(std::filesystem::exists(ini));
}
