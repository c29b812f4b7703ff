/*
 * Publishes the play control on D-Bus as the two MPRIS interfaces. The service object owns the
 * TMprisRoot and TMprisPlayer adaptors, which are exported with it and forward bus calls and
 * property reads to the play control. The service turns the control's state, song and length
 * changes into PropertiesChanged signals, and its seeks into Seeked in microseconds. Nothing
 * reaches the bus until registerOn succeeds.
 */
#include "mpris.h"

#include "entry_path.h"
#include "play_control.h"

#include "player/audio_state.h"

#include <QDBusMessage>

namespace velmora::play {

TMprisService::TMprisService(TPlayControl& control, QObject* parent)
    : QObject(parent), control_(control), bus_(QStringLiteral("velmora-no-bus")) {
    // The adaptors are children of the service, so they live as long as it does and are exported
    // through ExportAdaptors.
    new TMprisRoot(this);
    auto* player = new TMprisPlayer(this);
    connect(&control_, &TPlayControl::stateChanged, this, [this] {
        propertiesChanged({{"PlaybackStatus", playbackStatus()}});
    });
    connect(&control_, &TPlayControl::playingChanged, this, [this] {
        // Each new song gets a new track number, and so a new trackId path, which makes
        // SetPosition calls meant for the previous song miss.
        ++track_;
        propertiesChanged({{"Metadata", metadata()}});
    });
    connect(&control_, &TPlayControl::lengthChanged, this, [this] {
        propertiesChanged({{"Metadata", metadata()}});
    });
    connect(&control_, &TPlayControl::seeked, player,
            [player](std::int32_t ms) { emit player->Seeked(qlonglong(ms) * 1000); });
}

TMprisService::~TMprisService() {
    // Only a successful registerOn put anything on the bus, so a service that never registered
    // leaves the bus alone.
    if (registered_) {
        bus_.unregisterService(QString::fromLatin1(kMprisService));
        bus_.unregisterObject(QString::fromLatin1(kMprisPath));
    }
}

bool TMprisService::registerOn(const QDBusConnection& bus) {
    // A second registration is refused, and so is a bus that is not connected.
    if (registered_ || !bus.isConnected()) return false;
    bus_ = bus;
    if (!bus_.registerObject(QString::fromLatin1(kMprisPath), this,
                             QDBusConnection::ExportAdaptors)) {
        return false;
    }
    if (!bus_.registerService(QString::fromLatin1(kMprisService))) {
        // When the service name cannot be had, the object is taken off the bus again, leaving the
        // service unregistered and able to retry.
        bus_.unregisterObject(QString::fromLatin1(kMprisPath));
        return false;
    }
    registered_ = true;
    return true;
}

QString TMprisService::playbackStatus() const {
    // Every state other than playing and paused, including states not listed here, reports
    // Stopped.
    switch (control_.player().GetState()) {
    case player::asPlaying:
        return QStringLiteral("Playing");
    case player::asPaused:
        return QStringLiteral("Paused");
    default:
        return QStringLiteral("Stopped");
    }
}

QDBusObjectPath TMprisService::trackId() const {
    if (!control_.HasPlayingFile())
        return QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    // With track_ at 3 the path is "/org/velmora/track/3".
    return QDBusObjectPath(QStringLiteral("/org/velmora/track/%1").arg(track_));
}

QVariantMap TMprisService::metadata() const {
    QVariantMap m;
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId()));
    // With nothing started, only the no-track trackid is published.
    if (!control_.HasPlayingFile()) return m;
    const PlayEntry& e = control_.PlayingFile();
    // A length of zero or less is left out rather than published; 180000 ms is sent as 180000000
    // µs.
    if (control_.length() > 0)
        m.insert(QStringLiteral("mpris:length"), qlonglong(control_.length()) * 1000);
    m.insert(QStringLiteral("xesam:title"), e.Title.trimmed());
    // A blank artist or album is omitted, and the artist is sent as a one-item list because
    // xesam:artist is a list of strings.
    if (!e.Artist.trimmed().isEmpty())
        m.insert(QStringLiteral("xesam:artist"), QStringList{e.Artist.trimmed()});
    if (!e.Album.trimmed().isEmpty()) m.insert(QStringLiteral("xesam:album"), e.Album.trimmed());
    // A local file's address from its bytes: every byte survives, whatever its encoding.
    const QString path = entryPath(e);
    // Internet names pass unchanged; for a local file, FullName's bytes are percent-encoded with
    // only "/" kept, so the address is plain ASCII.
    m.insert(QStringLiteral("xesam:url"),
             player::isInternetName(path)
                 ? path
                 : QString::fromLatin1("file://" + e.FullName.toPercentEncoding("/")));
    return m;
}

void TMprisService::propertiesChanged(const QVariantMap& changed) {
    if (!registered_) return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kMprisPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The arguments are the interface name, the changed properties and an empty list of
    // invalidated properties.
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList{};
    bus_.send(signal);
}

TMprisRoot::TMprisRoot(TMprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

void TMprisRoot::Raise() {
    if (service_->onRaise) service_->onRaise();
}

TMprisPlayer::TMprisPlayer(TMprisService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

double TMprisPlayer::Volume() const {
    // The player's volume runs from 0 to 100 and MPRIS uses 0.0 to 1.0, so 75 reads as 0.75.
    return service_->control().player().GetGlobalVolume() / 100.0;
}

void TMprisPlayer::setVolume(double volume) {
    // The value is clamped and then rounded, so 0.456 sets 46 and 1.7 sets 100.
    service_->control().player().SetGlobalVolumes(
        static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100.0)));
}

qlonglong TMprisPlayer::Position() const {
    // GetPosition is in milliseconds and is scaled to microseconds.
    return qlonglong(service_->control().player().GetPosition()) * 1000;
}

void TMprisPlayer::Next() {
    service_->control().Next();
}
void TMprisPlayer::Previous() {
    service_->control().Previous();
}
void TMprisPlayer::Pause() {
    service_->control().Pause();
}
void TMprisPlayer::PlayPause() {
    service_->control().PlayPause();
}
void TMprisPlayer::Stop() {
    service_->control().Stop();
}
void TMprisPlayer::Play() {
    service_->control().Play();
}

void TMprisPlayer::Seek(qlonglong offset) {
    TPlayControl& c = service_->control();
    if (!c.HasPlayingFile()) return;
    // The offset is in microseconds and the position in milliseconds; at 10000 ms, an offset of
    // 5000000 gives 15000 and an offset of -20000000 gives -10000, which is clamped to 0 below.
    const qlonglong target = c.player().GetPosition() + offset / 1000;
    // Past a known end the control moves to the next song; with an unknown length the seek goes
    // ahead.
    if (c.length() > 0 && target > c.length()) {
        c.Next();
        return;
    }
    c.Seek(static_cast<std::int32_t>(std::max<qlonglong>(target, 0)));
}

void TMprisPlayer::SetPosition(const QDBusObjectPath& trackId, qlonglong position) {
    TPlayControl& c = service_->control();
    // A request for another track, such as one made before the song changed, or a negative
    // position is ignored.
    if (trackId != service_->trackId() || position < 0) return;
    // A position past the end is ignored here, unlike Seek, which skips to the next song.
    if (c.length() > 0 && position / 1000 > c.length()) return;
    c.Seek(static_cast<std::int32_t>(position / 1000));
}

} // namespace velmora::play
