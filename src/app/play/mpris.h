// The desktop media interface (MPRIS on the session bus): media keys and panels play, pause,
// stop, skip and seek through the play control and read what plays and where.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace velmora::play {

class TPlayControl;

inline constexpr const char* kMprisService = "org.mpris.MediaPlayer2.velmora";
inline constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";

class TMprisService : public QObject {
    Q_OBJECT
  public:
    explicit TMprisService(TPlayControl& control, QObject* parent = nullptr);
    ~TMprisService() override;

    // Registers on `bus` (the session bus by default). False, quietly, when there is no bus or
    // the name is taken.
    bool registerOn(const QDBusConnection& bus = QDBusConnection::sessionBus());
    bool registered() const { return registered_; }

    // What "Raise" does (bring the main window to the front).
    std::function<void()> onRaise;

    TPlayControl& control() { return control_; }
    QString playbackStatus() const;
    QVariantMap metadata() const;
    QDBusObjectPath trackId() const;

  private:
    void propertiesChanged(const QVariantMap& changed);

    TPlayControl& control_;
    QDBusConnection bus_;
    bool registered_ = false;
    quint64 track_ = 0;
};

// org.mpris.MediaPlayer2
class TMprisRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
  public:
    explicit TMprisRoot(TMprisService* service);
    bool CanQuit() const { return false; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Velmora"); }
    QString DesktopEntry() const { return QStringLiteral("larvessa"); }
    QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
    QStringList SupportedMimeTypes() const { return {}; }

  public slots:
    void Raise();
    void Quit() {}

  private:
    TMprisService* service_;
};

// org.mpris.MediaPlayer2.Player
class TMprisPlayer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ CanControl)
    Q_PROPERTY(bool CanGoPrevious READ CanControl)
    Q_PROPERTY(bool CanPlay READ CanControl)
    Q_PROPERTY(bool CanPause READ CanControl)
    Q_PROPERTY(bool CanSeek READ CanControl)
    Q_PROPERTY(bool CanControl READ CanControl)
  public:
    explicit TMprisPlayer(TMprisService* service);
    QString PlaybackStatus() const { return service_->playbackStatus(); }
    double Rate() const { return 1.0; }
    void setRate(double) {}
    QVariantMap Metadata() const { return service_->metadata(); }
    double Volume() const;
    void setVolume(double volume);
    // Microseconds.
    qlonglong Position() const;
    bool CanControl() const { return true; }

  public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    // Offset in microseconds from the current position; past the end moves to the next song.
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position);
    void OpenUri(const QString&) {}

  signals:
    void Seeked(qlonglong position);

  private:
    TMprisService* service_;
};

} // namespace velmora::play
