/*
 * Runs the MPRIS service for the play fixture's controller on a private dbus-daemon and drives it
 * over a second connection to the same bus, as a media-key client would. Calls are sent
 * asynchronously and awaited with waitFor, so the event loop keeps running and the in-process
 * service can answer. Positions and lengths travel in microseconds while the player reports
 * milliseconds. Without dbus-daemon the bus test is skipped, and registering on an unconnected bus
 * fails.
 */
#include "play_fixtures.h"

#include "app/play/mpris.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QProcess>
#include <QStandardPaths>

using namespace velmora;
using namespace velmora::test;

namespace {

// A private session bus for the test: its own dbus-daemon, stopped at the end.
class PrivateBus {
  public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty()) return;
        // --print-address writes the bus address as the first line of output, which is read below.
        // On any failure address_ stays empty and ok() is false.
        process_.start(daemon, {"--session", "--nofork", "--print-address"});
        if (!process_.waitForStarted(5000) || !process_.waitForReadyRead(5000)) return;
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    // Named connections are dropped before the daemon is stopped.
    ~PrivateBus() {
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        process_.terminate();
        process_.waitForFinished(3000);
    }
    bool ok() const { return !address_.isEmpty(); }
    QDBusConnection connect(const QString& name) {
        // The name is kept so the destructor can disconnect it.
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

  private:
    QProcess process_;
    QString address_;
    QStringList names_;
};

class MprisTest : public PlayTest {
  protected:
    // A call from another connection, answered while the event loop runs.
    QDBusMessage call(const QString& interface, const QString& method,
                      const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            kService, QString::fromLatin1(play::kMprisPath), interface, method);
        m.setArguments(args);
        QDBusPendingCall pending = client.asyncCall(m, 5000);
        // A blocking call here would stall the event loop the service needs in order to reply. The
        // 5000 ms call timeout bounds the wait.
        waitFor([&] { return pending.isFinished(); });
        return pending.reply();
    }
    QVariant property(const QString& name) {
        const QDBusMessage r = call("org.freedesktop.DBus.Properties", "Get",
                                    {QStringLiteral("org.mpris.MediaPlayer2.Player"), name});
        // Error replies and empty answers give an invalid QVariant.
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return {};
        return r.arguments().first().value<QDBusVariant>().variant();
    }
    void callPlayer(const QString& method, const QVariantList& args = {}) {
        const QDBusMessage r = call("org.mpris.MediaPlayer2.Player", method, args);
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage)
            << method.toStdString() << " " << r.errorMessage().toStdString();
    }

    const QString kService = QString::fromLatin1(play::kMprisService);
    PrivateBus bus;
    // Not connected until a test assigns a bus connection to it.
    QDBusConnection client{QStringLiteral("unset")};
};

TEST_F(MprisTest, MediaKeysControlThePlayerOnThePrivateBus) {
    if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not installed";
    play::TMprisService service(*control);
    ASSERT_TRUE(service.registerOn(bus.connect("velmora-service")));
    client = bus.connect("velmora-client");
    ASSERT_TRUE(client.isConnected());

    queue.add(tone("a.wav", 4.0), "歌名", "歌手");
    queue.add(tone("b.wav", 4.0), "Second", "");
    EXPECT_EQ(property("PlaybackStatus").toString(), "Stopped");
    callPlayer("PlayPause");
    EXPECT_EQ(player->GetState(), player::asPlaying);
    EXPECT_EQ(property("PlaybackStatus").toString(), "Playing");
    const QVariantMap meta = qdbus_cast<QVariantMap>(property("Metadata"));
    EXPECT_EQ(meta.value("xesam:title").toString(), "歌名");
    EXPECT_EQ(meta.value("xesam:artist").toStringList(), QStringList{"歌手"});
    // A 4 s tone is 4,000,000 µs, allowed to be up to 50,000 off.
    EXPECT_NEAR(meta.value("mpris:length").toDouble(), 4e6, 5e4);

    ASSERT_TRUE(waitFor([&] { return player->GetPosition() > 300; }));
    const qlonglong us = property("Position").toLongLong();
    // 300 ms played means more than 300,000 µs.
    EXPECT_GT(us, 300'000); // microseconds
    EXPECT_LT(us, 3'000'000);

    callPlayer("Pause");
    EXPECT_EQ(property("PlaybackStatus").toString(), "Paused");
    callPlayer("Play");
    EXPECT_EQ(player->GetState(), player::asPlaying);
    const auto trackId = qdbus_cast<QDBusObjectPath>(
        qdbus_cast<QVariantMap>(property("Metadata")).value("mpris:trackid"));
    // SetPosition takes the current track id and 2,500,000 µs, which the player reports as 2500
    // ms.
    callPlayer("SetPosition", {QVariant::fromValue(trackId), qlonglong(2'500'000)});
    ASSERT_TRUE(waitFor([&] { return player->GetPosition() >= 2500; }, 2000));
    callPlayer("Next");
    EXPECT_EQ(control->PlayingFile(), queue.rows[1]);
    callPlayer("Previous");
    EXPECT_EQ(control->PlayingFile(), queue.rows[0]);
    callPlayer("Stop");
    EXPECT_EQ(player->GetState(), player::asStopped);
    EXPECT_EQ(property("PlaybackStatus").toString(), "Stopped");

    const QDBusMessage identity =
        call("org.freedesktop.DBus.Properties", "Get",
             {QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity")});
    ASSERT_EQ(identity.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(identity.arguments().first().value<QDBusVariant>().variant().toString(), "Velmora");
}

TEST_F(MprisTest, NoBusIsSkippedQuietly) {
    play::TMprisService service(*control);
    // A connection that was never opened is refused, and the service stays unregistered.
    EXPECT_FALSE(service.registerOn(QDBusConnection(QStringLiteral("not-connected"))));
    EXPECT_FALSE(service.registered());
}

} // namespace
