/*
 * Tests TAudioEngine on HTTP streams served from a local TCP server and on a music module
 * generated in memory. OneFileServer answers every complete request with the same WAV body and
 * counts the requests. The stream tests check that any letter case of the scheme plays, that the
 * equalizer leaves stream audio unchanged, and that a refused connection ends stopped with an
 * error. tinyModule builds a minimal four-channel module whose playing time the engine must
 * report.
 */
#include "audio_fixtures.h"
#include "test_files.h"

#include "player/audio_engine.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <cmath>

using namespace velmora::player;
using velmora::test::TempDir;

namespace {

// Serves one body to every GET, honouring nothing but the request line.
class OneFileServer {
  public:
    // The server listens on any free localhost port. Each newConnection signal drains every
    // pending socket, because several connections can arrive before the slot runs.
    explicit OneFileServer(QByteArray body) : body_(std::move(body)) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A chunk without a blank line is dropped, and only a chunk holding the end of
                    // the headers gets the reply. The request line and headers are never parsed.
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    ++requests;
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: audio/x-wav\r\nConnection: close\r\n"
                        "Content-Length: " +
                        QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
                    // The Content-Length header and the disconnect after the write both mark the
                    // end of the body. Each socket deletes itself once the connection closes.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString& scheme, const QString& path) const {
        return QStringLiteral("%1://127.0.0.1:%2/%3")
            .arg(scheme)
            .arg(server_.serverPort())
            .arg(path);
    }
    // The counter is shared by all connections, so it accumulates across the loop over the three
    // schemes.
    int requests = 0;

  private:
    QTcpServer server_;
    QByteArray body_;
};

class StreamTest : public ::testing::Test {
  protected:
    void SetUp() override { velmora::test::ensureApp(); }
    TempDir dir;
};

TEST_F(StreamTest, InternetStreamInAnyLetterCasePlaysWithoutEqualizerToItsEnd) {
    const std::string wav = dir.file("a.wav");
    velmora::test::writeToneWav(wav, {1000}, 1.0);
    OneFileServer server(QByteArray::fromStdString(velmora::test::readFile(wav)));
    for (const char* scheme : {"http", "HTTP", "Http"}) {
        SCOPED_TRACE(scheme);
        const std::string out = dir.file(std::string("out-") + scheme + ".wav");
        TAudioEngine engine;
        engine.SetOutputSink(QString::fromStdString("wavenc ! filesink location=" + out));
        // Band 4 is boosted by 15 dB, yet the output RMS over samples 4410 to 40000 must match the
        // input within 1e-3, so stream playback bypasses the equalizer.
        engine.SetEqualizer({0, 0, 0, 0, 15, 0, 0, 0, 0, 0});
        engine.Open(server.url(scheme, "song.wav"));
        EXPECT_EQ(engine.GetState(), asPlaying);
        ASSERT_TRUE(velmora::test::waitFor([&] { return engine.GetState() == asFinished; }))
            << engine.LastError().toStdString();
        engine.Stop();
        const auto in = velmora::test::readWav(wav);
        const auto got = velmora::test::readWav(out);
        ASSERT_TRUE(in && got);
        EXPECT_NEAR(velmora::test::rms(*got, 4410, 40000), velmora::test::rms(*in, 4410, 40000),
                    1e-3);
    }
    // Each of the three schemes must reach the server at least once.
    EXPECT_GE(server.requests, 3);
}

TEST_F(StreamTest, UnreachableStreamEndsStoppedWithAnError) {
    TAudioEngine engine;
    engine.SetOutputSink("fakesink");
    QTcpServer closed;
    // The test binds a free port and then closes it, so that connecting to it is refused.
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close(); // nothing listens there now
    // OpenURL succeeds and reports playing at first; the refused connection only shows up later as
    // a stopped state with a non-empty LastError.
    EXPECT_TRUE(engine.OpenURL(QStringLiteral("Http://127.0.0.1:%1/x.mp3").arg(port)));
    EXPECT_EQ(engine.GetState(), asPlaying);
    EXPECT_TRUE(velmora::test::waitFor([&] { return engine.GetState() == asStopped; }));
    EXPECT_FALSE(engine.LastError().isEmpty());
}

// A four-channel module: one looping square-wave sample, one pattern at 255 BPM and speed 1, so
// it plays for about 0.6 s.
std::string tinyModule() {
    // The module is 20 title bytes, 31 headers of 30 bytes each, 2 order bytes, the 128-byte order
    // table, "M.K.", one 1024-byte pattern and the 64 sample bytes, for 2172 bytes in all.
    std::string m(20, '\0');
    m.replace(0, 4, "tiny");
    for (int s = 0; s < 31; ++s) {
        std::string header(30, '\0');
        if (s == 0) {
            header[22] = 0; // length 32 words, big-endian
            header[23] = 32;
            header[25] = 64; // volume
            header[29] = 32; // loop length 32 words
        }
        m += header;
    }
    m += static_cast<char>(1);   // song length: one order
    m += static_cast<char>(127); // restart
    m += std::string(128, '\0'); // order table: pattern 0
    m += "M.K.";
    // Only the first two cells of the pattern's first row are set; every other cell stays zero.
    std::string pattern(1024, '\0');
    const unsigned char ch0[] = {0x01, 0xAC, 0x1F, 0x01}; // C-3, sample 1, speed 1
    const unsigned char ch1[] = {0x00, 0x00, 0x0F, 0xFF}; // tempo 255
    for (int i = 0; i < 4; ++i) {
        pattern[static_cast<std::size_t>(i)] = static_cast<char>(ch0[i]);
        pattern[static_cast<std::size_t>(4 + i)] = static_cast<char>(ch1[i]);
    }
    m += pattern;
    // The 64 bytes match the 32-word sample length. Half are 0x40 and half are 0xC0, which gives
    // one square cycle that the loop repeats.
    for (int i = 0; i < 64; ++i)
        m += static_cast<char>(i < 32 ? 0x40 : 0xC0);
    return m;
}

TEST_F(StreamTest, MusicModulePlaysWithItsLength) {
    const std::string mod = dir.write("tiny.mod", tinyModule());
    TAudioEngine engine;
    engine.SetOutputSink("fakesink sync=false");
    engine.Open(QString::fromStdString(mod));
    ASSERT_EQ(engine.GetState(), asPlaying) << engine.LastError().toStdString();
    // The bounds of 300 ms and 2000 ms bracket the module's playing time of about 0.6 s.
    EXPECT_GT(engine.GetLength(), 300);
    EXPECT_LT(engine.GetLength(), 2000);
    EXPECT_TRUE(velmora::test::waitFor([&] { return engine.GetState() == asFinished; }));
}

} // namespace
