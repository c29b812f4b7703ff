// The update check: fetches the update information file, compares the version on its first line
// with the running program's and, when it is newer, offers to open the download page named on its
// second line. The fetch runs asynchronously on the UI thread (no thread of its own, no temporary
// file); one check runs at a time and gives up after a time limit.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace velmora::app {

class MainWindow;

// What the update information file says: the newest version and the download page's path,
// relative to the web site.
struct UpdateInfo {
    QString Version;
    QString PagePath;
};

// Compares two versions ("4.1.0.0") part by part as numbers, a missing part counting as 0
// ("4.1" equals "4.1.0.0", "4.10" is newer than "4.9"): negative, zero or positive.
int compareVersions(const QString& a, const QString& b);

// The two lines of an update information file. Nothing unless the first line looks like a
// version ("4.1.0.0": two to four dot-separated numbers); the file may be UTF-8 or ASCII.
std::optional<UpdateInfo> parseUpdateInfo(const QByteArray& body);

// The address of `pagePath` under `webSite`, or an invalid address when the result would leave
// the site (another scheme, host, port or user, or a path outside the site's folder) or the site
// is not an http or https address.
QUrl downloadPageUrl(const QUrl& webSite, const QString& pagePath);

class UpdateCheck : public QObject {
    Q_OBJECT
  public:
    enum class Outcome {
        Offered,  // a newer version was found and the offer was shown
        UpToDate, // the running version is that one or newer
        Failed,   // no answer, not status 200, not an update file, too large, timed out
    };
    Q_ENUM(Outcome)

    // Asks the user whether to download: (title, text) -> Yes?
    using AskFn = std::function<bool(const QString& title, const QString& text)>;
    // Opens an address in the browser.
    using OpenFn = std::function<void(const QUrl& url)>;

    explicit UpdateCheck(QObject* parent = nullptr);
    ~UpdateCheck() override;

    void setUpdateUrl(const QUrl& url) { updateUrl_ = url; }
    void setWebSite(const QUrl& url) { webSite_ = url; }
    void setCurrentVersion(const QString& version) { currentVersion_ = version; }
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }
    void setAsk(AskFn ask) { ask_ = std::move(ask); }
    void setOpen(OpenFn open) { open_ = std::move(open); }

    // Starts a check; false (and nothing started) while one is running or when the update address
    // is not http or https.
    bool start();
    bool isRunning() const { return busy_; }

    static constexpr int kDefaultTimeoutMs = 15000;
    static constexpr qint64 kMaxBytes = 64 * 1024; // an update file is two short lines

  signals:
    void finished(velmora::app::UpdateCheck::Outcome outcome);

  private:
    void onFinished();
    void finish(Outcome outcome);

    QNetworkAccessManager* manager_;
    QTimer* deadline_; // the whole check, however slowly the server answers
    QPointer<QNetworkReply> reply_;
    QByteArray body_;
    bool tooLarge_ = false;
    bool busy_ = false; // from start until `finished`, the question included
    QUrl updateUrl_, webSite_;
    QString currentVersion_;
    int timeoutMs_ = kDefaultTimeoutMs;
    AskFn ask_;
    OpenFn open_;
};

// Binds "检查更新(&U)" to a check of the options' UpdateURL, offering pages under WebSite (one
// line of installExtensions).
UpdateCheck* installUpdateCheck(MainWindow& window);

} // namespace velmora::app
