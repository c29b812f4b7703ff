/*
 * Checks for a newer program version. start fetches the update address with a transfer timeout, an
 * overall deadline and a size cap, collecting the body as data arrives. onFinished parses the
 * body: the first line is a version, and an optional second line is a page path. The version is
 * compared with the running one, and only a newer version leads to a question through ask_. The
 * download page is opened through open_ only after downloadPageUrl confirms that it stays inside
 * the web site. busy_ blocks overlapping checks until finish clears it and emits the outcome.
 */
#include "update_check.h"

#include "shared/utils.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace velmora::app {
namespace {

// Only http and https addresses that have a host count as web addresses.
bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

} // namespace

// Compares the versions number by number, with a missing part counting as 0 and non-numeric text
// as 0. So "1.2" equals "1.2.0", and "1.10" is newer than "1.9".
int compareVersions(const QString& a, const QString& b) {
    const QStringList x = a.trimmed().split('.'), y = b.trimmed().split('.');
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const qulonglong p = i < x.size() ? x[i].toULongLong() : 0;
        const qulonglong q = i < y.size() ? y[i].toULongLong() : 0;
        if (p != q) return p < q ? -1 : 1;
    }
    return 0;
}

std::optional<UpdateInfo> parseUpdateInfo(const QByteArray& body) {
    QList<QByteArray> lines = body.split('\n');
    for (QByteArray& line : lines)
        line = line.trimmed(); // also drops the CR of CRLF lines
    if (lines.isEmpty()) return std::nullopt;
    QByteArray first = lines[0];
    // Drops a UTF-8 byte order mark at the start of the first line.
    if (first.startsWith("\xEF\xBB\xBF")) first.remove(0, 3);
    // Accepts 2 to 4 dot-separated numbers of at most 9 digits each: "3.1.4" matches, but "3" and
    // "3.1.4.1.5" do not.
    static const QRegularExpression version(QStringLiteral("^\\d{1,9}(\\.\\d{1,9}){1,3}$"));
    const QString v = QString::fromLatin1(first);
    if (!version.match(v).hasMatch()) return std::nullopt;
    UpdateInfo info;
    info.Version = v;
    // The page path is optional, and any lines after the second are ignored.
    if (lines.size() > 1) info.PagePath = QString::fromUtf8(lines[1]);
    return info;
}

QUrl downloadPageUrl(const QUrl& webSite, const QString& pagePath) {
    if (!isWebAddress(webSite) || !webSite.userInfo().isEmpty()) return {};
    // The site's root followed by the path, as one address, then checked: the path must not be
    // able to change the host ("@evil.example"), the scheme or climb out of the site's folder.
    QString site = webSite.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (site.endsWith('/'))
        site.chop(1);
    QString path = pagePath.trimmed();
    while (path.startsWith('/'))
        path.remove(0, 1);
    const QUrl url =
        QUrl(site + '/' + path, QUrl::StrictMode).adjusted(QUrl::NormalizePathSegments);
    if (!url.isValid() || !url.userInfo().isEmpty()) return {};
    if (url.scheme().compare(webSite.scheme(), Qt::CaseInsensitive) != 0) return {};
    if (url.host().compare(webSite.host(), Qt::CaseInsensitive) != 0) return {};
    // port(-1) makes an omitted port compare equal only to another omitted port.
    if (url.port(-1) != webSite.port(-1)) return {};
    QString base = webSite.path();
    if (!base.endsWith('/')) base += '/';
    const QString target = url.path().isEmpty() ? QStringLiteral("/") : url.path();
    // With a base of "/app/", "/app/dl" and "/app" pass but "/other" is rejected.
    if (!target.startsWith(base) && target + '/' != base) return {};
    // Rejects any ".." segment still left after normalization.
    if (target.contains(QLatin1String("/../")) || target.endsWith(QLatin1String("/.."))) return {};
    return url;
}

UpdateCheck::UpdateCheck(QObject* parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)), deadline_(new QTimer(this)),
      currentVersion_(QString::fromStdString(getVersionString({}))) {
    deadline_->setSingleShot(true);
    // Aborting makes the reply finish, and onFinished then reports Failed, since an aborted reply
    // has an error.
    connect(deadline_, &QTimer::timeout, this, [this] {
        if (reply_) reply_->abort();
    });
    // These defaults use a Yes/No message box over the active window and the desktop's URL
    // handler.
    ask_ = [](const QString& title, const QString& text) {
        return QMessageBox::question(QApplication::activeWindow(), title, text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    open_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

UpdateCheck::~UpdateCheck() {
    if (reply_) {
        // Disconnected first, so the finished signal from the abort never reaches onFinished while
        // this object is being destroyed.
        reply_->disconnect(this);
        reply_->abort();
    }
}

bool UpdateCheck::start() {
    // A refused start returns false and emits nothing.
    if (busy_ || !isWebAddress(updateUrl_)) return false;
    busy_ = true;
    body_.clear();
    tooLarge_ = false;
    QNetworkRequest request(updateUrl_);
    // Redirects may not go from https to http, and at most 5 are followed. The transfer timeout
    // covers a stalled transfer, while the deadline timer bounds the whole request.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(timeoutMs_);
    // Always asks the server rather than answering from the cache.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    reply_ = manager_->get(request);
    connect(reply_, &QNetworkReply::readyRead, this, [this] {
        if (tooLarge_ || !reply_) return;
        body_ += reply_->readAll();
        // Stops reading at the first chunk that takes the body past kMaxBytes; the aborted reply
        // then finishes as a failure.
        if (body_.size() > kMaxBytes) {
            tooLarge_ = true;
            reply_->abort();
        }
    });
    connect(reply_, &QNetworkReply::finished, this, &UpdateCheck::onFinished);
    deadline_->start(timeoutMs_);
    return true;
}

void UpdateCheck::onFinished() {
    QNetworkReply* reply = reply_;
    // Cleared first, so the readyRead handler and the deadline no longer act on this reply; a
    // second call finds nothing and returns.
    reply_ = nullptr;
    deadline_->stop();
    if (!reply) return;
    reply->disconnect(this);
    reply->deleteLater();
    // Collects any bytes that arrived after the last readyRead.
    if (!tooLarge_ && reply->isOpen()) body_ += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only an exact HTTP 200 counts, because redirects have already been followed by the request.
    const bool ok = !tooLarge_ && reply->error() == QNetworkReply::NoError && status == 200 &&
                    body_.size() <= kMaxBytes;
    const std::optional<UpdateInfo> info = ok ? parseUpdateInfo(body_) : std::nullopt;
    body_.clear();
    if (!info) {
        finish(Outcome::Failed);
        return;
    }
    // Only a newer version is news: a server still offering an older one (a mirror behind,
    // a test build running) is not.
    if (compareVersions(info->Version, currentVersion_) <= 0) {
        finish(Outcome::UpToDate);
        return;
    }
    if (ask_(QStringLiteral("发现新版本"), QStringLiteral("发现最新版本，是否要下载?"))) {
        // When the page address is refused, the refusal is only logged, and the outcome is still
        // Offered.
        const QUrl page = downloadPageUrl(webSite_, info->PagePath);
        if (page.isValid())
            open_(page);
        else
            writeLog(3, "Update check: download page outside the web site: " +
                            info->PagePath.toStdString());
    }
    finish(Outcome::Offered);
}

void UpdateCheck::finish(Outcome outcome) {
    // busy_ is cleared before the signal, so a slot can start a new check right away.
    busy_ = false;
    emit finished(outcome);
}

} // namespace velmora::app
