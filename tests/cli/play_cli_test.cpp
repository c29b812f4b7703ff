// larvessa-cli play, run as a program with a fake or file sink and its output piped.
#include "audio_fixtures.h"
#include "cli_runner.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <cmath>
#include <csignal>
#include <filesystem>

using velmora::test::TempDir;

namespace {

// The program binary in the build tree, found through the build's directory macro.
const QString kCli = QStringLiteral(VELMORA_BINARY_DIR "/src/cli/larvessa-cli");

// The outcome of one run: the exit code, or -1 after a crash, stdout split into non-empty lines,
// and stderr as text.
struct CliRun {
    int exitCode = -1;
    QStringList lines; // stdout
    QString errors;    // stderr
};

class PlayCliTest : public ::testing::Test {
  protected:
    void SetUp() override { velmora::test::ensureApp(); }

    // Every run plays with --lyric-source 0 unless a test builds its own arguments; tests append
    // options and the file after it.
    QStringList base() const {
        return {"--data-dir", QString::fromStdString(dir.file("data")), "play", "--lyric-source",
                "0"};
    }

    // Runs the event loop while the program runs, so servers of the test can answer it.
    CliRun run(const QStringList& args, const std::function<void(QProcess&)>& during = {}) {
        QProcess process;
        process.start(kCli, args);
        EXPECT_TRUE(process.waitForStarted());
        // during, when given, runs after the start while the program is playing, for example to
        // send it a signal.
        if (during) during(process);
        // Waits up to 30 seconds for the program to end, so a hung run fails the test here instead
        // of blocking it.
        EXPECT_TRUE(
            velmora::test::waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
        CliRun r;
        // A death by signal gives -1, which never equals an expected exit code.
        r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.lines =
            QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        r.errors = QString::fromUtf8(process.readAllStandardError());
        return r;
    }

    // Writes a sine-tone WAV of the given length and frequency into the temp folder and returns
    // its path.
    std::string toneFile(const std::string& name, double seconds, double freq = 1000) {
        const std::string path = dir.file(name);
        velmora::test::writeToneWav(path, {freq}, seconds);
        return path;
    }

    TempDir dir;
};

// Index of the first line whose lyric column is `lyric`, -1 when none.
qsizetype lineWithLyric(const QStringList& lines, const QString& lyric) {
    // section('\t', 2) takes the third tab-separated column through the end, which is the lyric;
    // the first two columns are the state word and the mm:ss time.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].section('\t', 2) == lyric) return i;
    }
    return -1;
}

TEST_F(PlayCliTest, PlaysToTheEndWithStateTimeAndLyricLines) {
    const std::string song = toneFile("song.wav", 2.0);
    // Two timed lyric lines, at 0.40 s and 1.20 s, stored in the lyric folder under the song's
    // stem.
    dir.write("lyrics/song.lrc", "[00:00.40]第一行\n[00:01.20]second line\n");
    // sync=true makes the fake sink consume in real time, so the reported position moves through
    // both lyric times.
    const CliRun r = run(base() << "--sink"
                                << "fakesink sync=true"
                                << "--lyric-folder" << QString::fromStdString(dir.file("lyrics"))
                                << QString::fromStdString(song));
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    ASSERT_GE(r.lines.size(), 3);
    // Every status line has exactly three columns: state, time and lyric.
    for (const QString& line : r.lines)
        EXPECT_EQ(line.count('\t'), 2) << line.toStdString();
    EXPECT_TRUE(r.lines.first().startsWith("正在播放\t00:00\t"));
    // A 2.0 s tone may finish on either second, depending on when the last position is read, so
    // both are accepted.
    EXPECT_TRUE(r.lines.last().startsWith("播放结束\t00:01\t") ||
                r.lines.last().startsWith("播放结束\t00:02\t"))
        << r.lines.last().toStdString();
    const qsizetype first = lineWithLyric(r.lines, "第一行");
    const qsizetype second = lineWithLyric(r.lines, "second line");
    ASSERT_GE(first, 0);
    // Lyric lines appear in their file order.
    EXPECT_GT(second, first);
    // At 1.20 s the second lyric is current while the clock still reads 00:01.
    EXPECT_TRUE(r.lines.contains("正在播放\t00:01\tsecond line"));
}

TEST_F(PlayCliTest, FileSinkGetsTheEqualisedAudioAtTheSetVolume) {
    const std::string song = toneFile("song.wav", 1.0);
    const std::string out = dir.file("out.wav");
    // The sink is a GStreamer pipeline that encodes WAV into out.wav. The ten EQ values boost the
    // fifth band by 15, and the volume is 50.
    const CliRun r = run(
        base() << "--sink" << QString::fromStdString("wavenc ! filesink location=" + out) << "--eq"
               << "0,0,0,0,15,0,0,0,0,0"
               << "--volume"
               << "50" << QString::fromStdString(song));
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_TRUE(r.lines.last().startsWith("播放结束\t"));
    const auto in = velmora::test::readWav(song);
    const auto got = velmora::test::readWav(out);
    ASSERT_TRUE(in && got);
    // RMS over the same sample range of input and output gives the level change in dB.
    const double db = 20 * std::log10(velmora::test::rms(*got, 8820, 40000) /
                                      velmora::test::rms(*in, 8820, 40000));
    // The expected change is +15 dB from the EQ band minus 6.02 dB, which is 20·log10(0.5), the
    // amplitude halved at volume 50, within 1 dB.
    EXPECT_NEAR(db, 15 - 6.02, 1.0);
}

TEST_F(PlayCliTest, DecoderPluginFormatPlays) {
    const std::string flac = dir.file("a.flac");
    // flacenc writes a FLAC file, so playing it needs the decoder for that format.
    ASSERT_TRUE(velmora::test::writeEncodedTone(flac, "flacenc", 0.5));
    const CliRun r = run(base() << "--sink"
                                << "fakesink" << QString::fromStdString(flac));
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_TRUE(r.lines.last().startsWith("播放结束\t"));
}

TEST_F(PlayCliTest, BadArgumentsAndUnplayableFilesAreClearErrors) {
    const QString song = QString::fromStdString(toneFile("song.wav", 0.2));
    const QString noise = QString::fromStdString(dir.write("noise.mp3", std::string(3000, 'z')));
    const QString text = QString::fromStdString(dir.write("notes.txt", "hello"));
    struct Case {
        QStringList args;
        int exitCode;
        const char* message;
    };
    // Bad option values exit 2. A missing file, a file of an unknown format, undecodable data and
    // an unknown sink element exit 1. Each case also gives a word that its error message must
    // contain. "--eq" needs exactly ten whole numbers; 16 is out of range, although 15 is accepted
    // in the file-sink test.
    const Case cases[] = {
        {{"--eq", "1,2,3", song}, 2, "--eq"},
        {{"--eq", "0,0,0,0,0,0,0,0,0,16", song}, 2, "--eq"},
        {{"--eq", "0,0,0,0,x,0,0,0,0,0", song}, 2, "--eq"},
        {{"--volume", "101", song}, 2, "--volume"},
        {{"--lyric-source", "4", song}, 2, "--lyric-source"},
        {{"--lyric-server", "http://127.0.0.1:1/", song}, 2, "--lyric-server"},
        {{}, 2, "missing"},
        {{QString::fromStdString(dir.file("missing.wav"))}, 1, "no such file"},
        {{text}, 1, "not a format"},
        {{"--sink", "fakesink", noise}, 1, "cannot play"},
        {{"--sink", "no_such_sink_element", song}, 1, "output sink"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun r = run(base() << c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.errors.contains(c.message)) << r.errors.toStdString();
        // No failing case prints any status line first.
        EXPECT_TRUE(r.lines.isEmpty());
    }
}

TEST_F(PlayCliTest, InterruptStopsPlayback) {
    // 20 s is far longer than needed, so playback is still going when the signal arrives.
    const std::string song = toneFile("long.wav", 20.0);
    const CliRun r = run(base() << "--sink"
                                << "fakesink sync=true" << QString::fromStdString(song),
                         [](QProcess& p) {
                             // Waits for the first status line so the signal lands during
                             // playback, not during start-up.
                             ASSERT_TRUE(velmora::test::waitFor([&] { return p.canReadLine(); }));
                             ::kill(static_cast<pid_t>(p.processId()), SIGINT);
                         });
    // 130 is 128 plus SIGINT's number 2. Since run() gives -1 for a death by signal, this shows
    // the program caught the interrupt and exited normally.
    EXPECT_EQ(r.exitCode, 130);
    ASSERT_FALSE(r.lines.isEmpty());
    // The last line carries the stop state, not the end state.
    EXPECT_TRUE(r.lines.last().startsWith("停止\t"));
}

TEST_F(PlayCliTest, LyricServerOverridesTheChosenSource) {
    // An HTTP lyric folder with one file: the song's title (its file name) + ".lrc".
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // Each connection gets one reply: the lyric for GET /lrc/song.lrc and 404 for anything else;
    // then the socket closes.
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            const QByteArray request = socket->readAll();
            const QByteArray body = "[00:00.00]在线歌词\n";
            socket->write(
                request.startsWith("GET /lrc/song.lrc ")
                    ? "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body
                    : QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: "
                                 "close\r\n\r\n"));
            socket->disconnectFromHost();
        });
    });
    const std::string song = toneFile("song.wav", 1.5);
    // The URL names the folder; the program requests the song title plus ".lrc" under it.
    const QString url = QStringLiteral("http://127.0.0.1:%1/lrc").arg(server.serverPort());
    const CliRun r =
        run({"--data-dir", QString::fromStdString(dir.file("data")), "play", "--lyric-source", "2",
             "--lyric-server", url, "--sink", "fakesink sync=true", QString::fromStdString(song)});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    // Finding the served lyric in the output shows the program asked for exactly the expected
    // path.
    EXPECT_GE(lineWithLyric(r.lines, "在线歌词"), 0) << r.lines.join('\n').toStdString();
}

TEST_F(PlayCliTest, ADownloadedLyricIsStoredAndRecordedForALibrarySong) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // Counts connections, so the final check can show that no new request was made.
    int requests = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        ++requests;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            const QByteArray body = "[00:00.00]在线歌词\n";
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    });
    const QString data = QString::fromStdString(dir.file("data"));
    const std::string song = toneFile("song.wav", 1.5);
    QProcess add;
    add.start(kCli, {"--data-dir", data, "add", QString::fromStdString(song)});
    ASSERT_TRUE(add.waitForFinished(30000));
    ASSERT_EQ(add.exitCode(), 0) << add.readAllStandardError().toStdString();
    // The settings file is written once the add has created the data folder. With SaveToFolder=1
    // the downloaded lyric is expected as a file in the lyric folder.
    dir.write("data/Larvessa.ini", "[Lyric]\nSaveToFolder=1\n");

    const QString lyrics = QString::fromStdString(dir.file("lyrics"));
    const QString url = QStringLiteral("http://127.0.0.1:%1/lrc").arg(server.serverPort());
    CliRun r =
        run({"--data-dir", data, "play", "--lyric-folder", lyrics, "--lyric-source", "2",
             "--lyric-server", url, "--sink", "fakesink sync=true", QString::fromStdString(song)});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    // The lyric is stored in the lyric folder under the song's stem.
    const std::string stored = dir.file("lyrics/song.lrc");
    ASSERT_TRUE(std::filesystem::exists(stored));

    QProcess list;
    list.start(kCli, {"--data-dir", data, "list"});
    ASSERT_TRUE(list.waitForFinished(30000));
    // The song's row records the stored lyric path in its LyricFile field.
    EXPECT_TRUE(
        list.readAllStandardOutput().contains(("\"LyricFile\":\"" + stored + "\"").c_str()));

    // The next play finds the recorded file without asking any server.
    const int before = requests;
    // No --lyric-folder this time, so the lyric must come from the path recorded in the row.
    r = run({"--data-dir", data, "play", "--lyric-source", "2", "--lyric-server", url, "--sink",
             "fakesink sync=true", QString::fromStdString(song)});
    ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();
    EXPECT_GE(lineWithLyric(r.lines, "在线歌词"), 0) << r.lines.join('\n').toStdString();
    EXPECT_EQ(requests, before);
}

} // namespace

namespace {

TEST_F(PlayCliTest, PlaysAnHttpStreamToItsEndAndReportsAnUnreachableOne) {
    const std::string song = toneFile("song.wav", 0.5);
    // The server replies with the whole WAV as the body, with a Content-Length, and closes after
    // it.
    const QByteArray body = QByteArray::fromStdString(velmora::test::readFile(song));
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, body] {
            socket->readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: audio/x-wav\r\nConnection: "
                          "close\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    });
    const CliRun played =
        run(base() << "--sink"
                   << "fakesink"
                   << QStringLiteral("HTTP://127.0.0.1:%1/song.wav").arg(server.serverPort()));
    ASSERT_EQ(played.exitCode, 0) << played.errors.toStdString();
    EXPECT_TRUE(played.lines.last().startsWith("播放结束\t"));

    // After close the port refuses connections, so the same URL now fails with exit 1 and an error
    // message.
    server.close();
    const CliRun failed =
        run(base() << "--sink"
                   << "fakesink"
                   << QStringLiteral("http://127.0.0.1:%1/song.wav").arg(server.serverPort()));
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_FALSE(failed.errors.isEmpty());
}

} // namespace

namespace {

TEST_F(PlayCliTest, OnATerminalTheStatusIsOneUpdatingLine) {
    const QString script = QStandardPaths::findExecutable("script");
    // script runs the program on a pseudo-terminal; without it the test is skipped.
    if (script.isEmpty()) GTEST_SKIP() << "no script(1) to run the program on a pseudo-terminal";
    const std::string song = toneFile("song.wav", 0.3);
    QStringList args = base() << "--sink"
                              << "fakesink" << QString::fromStdString(song);
    // Each argument is wrapped in single quotes for the shell that script starts; none of these
    // arguments contains a quote.
    QString command = "'" + kCli + "'";
    for (const QString& a : args)
        command += " '" + a + "'";
    QProcess process;
    // -q drops script's own messages, -e passes on the child's exit code and -c gives the command;
    // /dev/null discards the typescript file.
    process.start(script, {"-qec", command, "/dev/null"});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // On a terminal each update starts with a carriage return and the erase-line sequence,
    // rewriting one line in place.
    EXPECT_TRUE(out.startsWith("\r\033[K")) << out.toStdString();
    EXPECT_TRUE(out.contains("播放结束"));
    // No tabs, because the terminal form is not the tab-separated column format used when output
    // is piped.
    EXPECT_FALSE(out.contains('\t'));
    EXPECT_EQ(out.count('\n'), 1); // only the final line break
}

} // namespace

TEST_F(PlayCliTest, PlaysFilesWhoseNamesAreNotUtf8) {
    // The stems are raw bytes in several encodings; runCliBytes passes each path to the program
    // without converting it.
    for (const std::string name : {"\xb8\xe8\xc7\xfa.wav", "Caf\xe9.wav", "\xe6\xad\x8c.wav"}) {
        const std::string song = toneFile(name, 0.3);
        const auto r =
            velmora::test::runCliBytes({"--data-dir", dir.file("data"), "play", "--lyric-source",
                                        "0", "--sink", "fakesink", song});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
}
