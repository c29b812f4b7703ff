/*
 * Fetches LRC lyrics for a track over HTTP from one of three numbered sources. Source 1 queries
 * LRCLIB, trying the exact-match endpoint first and then its search, and keeps only synced lyrics.
 * Sources 2 and 3 fetch a single .lrc file from a configured folder address or template. Every
 * request goes through httpGet, which runs a private event loop with a deadline, a byte cap and a
 * check for thread interruption, and returns a body only for a complete status-200 answer. A text
 * is accepted only when looksLikeLrc finds at least one timed line in it; an empty string means
 * nothing was found.
 */
#include "lyric_download.h"

#include "lrc_handle.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <cmath>
#include <limits>

#ifndef VELMORA_VERSION
// Without a build-supplied version the user agent reads "Velmora/0".
#define VELMORA_VERSION "0"
#endif

namespace velmora {
namespace {

struct HttpAnswer {
    bool ok = false; // a complete answer with status 200 arrived
    // Cleared whenever ok is false, so callers never see a partial body.
    QByteArray body;
};

// Whether an address may be asked at all: only http and https, never local files or other schemes.
bool usableUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

// One GET with an overall deadline and a size cap; abandoned when the calling thread is asked to
// stop. Runs a private event loop, so it works on any thread that has none of its own.
HttpAnswer httpGet(const QUrl& url, const LyricSourceConfig& config) {
    HttpAnswer answer;
    if (!usableUrl(url)) return answer;
    if (QThread::currentThread()->isInterruptionRequested()) return answer;

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, lyricUserAgent());
    request.setRawHeader("Accept", "application/json, text/plain, */*");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // The transfer timeout resets whenever data arrives, so the single-shot deadline below bounds
    // the request as a whole.
    request.setTransferTimeout(config.TimeoutMs);
    QNetworkReply* reply = manager.get(request);

    QEventLoop loop;
    bool tooLarge = false;
    const auto cap = static_cast<qint64>(config.MaxBytes);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        const QByteArray chunk = reply->readAll();
        // Checked before appending, so the body never grows beyond the cap.
        if (answer.body.size() + chunk.size() > cap) {
            tooLarge = true;
            reply->abort();
            return;
        }
        answer.body += chunk;
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    // Clamped to at least 1 ms so a zero or negative setting still yields a positive timer.
    deadline.start(std::max(1, config.TimeoutMs));
    QTimer interruption;
    // Polled every 50 ms because the event loop receives no signal when interruption is requested.
    QObject::connect(&interruption, &QTimer::timeout, reply, [reply] {
        if (QThread::currentThread()->isInterruptionRequested()) reply->abort();
    });
    interruption.start(50);
    // Skips the loop if the reply has already finished, since its finished signal would never come
    // again.
    if (!reply->isFinished()) loop.exec();

    if (!tooLarge && reply->error() == QNetworkReply::NoError) {
        // Picks up bytes that arrived after the last readyRead; they are subject to the same cap.
        const QByteArray rest = reply->readAll();
        if (answer.body.size() + rest.size() <= cap) {
            answer.body += rest;
            // Only status 200 counts; any other status, even a 2xx, gives no answer.
            answer.ok = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        }
    }
    reply->deleteLater();
    if (!answer.ok) answer.body.clear();
    return answer;
}

QString baseAddress(const QString& url) {
    QString base = url.trimmed();
    // Trailing slashes are stripped so "/api/get" is joined with a single slash.
    while (base.endsWith('/'))
        base.chop(1);
    return base;
}

QString lrcOrEmpty(const QString& text) {
    return looksLikeLrc(text) ? text : QString();
}

// LRCLIB: the exact match first, then a search; only synced lyrics count.
QString fromLrclib(const LyricQuery& q, const LyricSourceConfig& config) {
    const QString base = baseAddress(config.url(1));
    const QString title = QString::fromStdString(q.Tag.Title).trimmed();
    const QString artist = QString::fromStdString(q.Tag.Artist).trimmed();
    const QString album = QString::fromStdString(q.Tag.Album).trimmed();
    if (base.isEmpty() || title.isEmpty()) return {};
    // Rounded to whole seconds: 215500 ms gives 216. A duration of 0 is left out of the queries.
    const int seconds = static_cast<int>(std::lround(q.DurationMs / 1000.0));

    // The exact-match endpoint is used only when an artist is known.
    if (!artist.isEmpty()) {
        QUrl url(base + "/api/get");
        QUrlQuery query;
        query.addQueryItem("artist_name", artist);
        query.addQueryItem("track_name", title);
        if (!album.isEmpty()) query.addQueryItem("album_name", album);
        if (seconds > 0) query.addQueryItem("duration", QString::number(seconds));
        url.setQuery(query);
        const HttpAnswer a = httpGet(url, config);
        if (a.ok) {
            const QJsonDocument doc = QJsonDocument::fromJson(a.body);
            if (doc.isObject()) {
                const QString text = lrcOrEmpty(doc.object().value("syncedLyrics").toString());
                if (!text.isEmpty()) return text;
            }
        }
    }
    // Checked between the two requests so a stop request skips the search.
    if (QThread::currentThread()->isInterruptionRequested()) return {};

    QUrl url(base + "/api/search");
    QUrlQuery query;
    query.addQueryItem("track_name", title);
    if (!artist.isEmpty()) query.addQueryItem("artist_name", artist);
    if (!album.isEmpty()) query.addQueryItem("album_name", album);
    url.setQuery(query);
    const HttpAnswer a = httpGet(url, config);
    if (!a.ok) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(a.body);
    if (!doc.isArray()) return {};
    // Of the results with synced lyrics, the one closest in duration (the first when unknown).
    QString best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const QJsonValue& v : doc.array()) {
        const QString text = lrcOrEmpty(v.toObject().value("syncedLyrics").toString());
        if (text.isEmpty()) continue;
        const double distance =
            seconds > 0 ? std::abs(v.toObject().value("duration").toDouble(-1e9) - seconds) : 0.0;
        // Strictly smaller, so on a tie the earlier result is kept.
        if (distance < bestDistance) {
            best = text;
            bestDistance = distance;
        }
        // With no known duration, the first result with synced lyrics is taken.
        if (seconds <= 0) break;
    }
    return best;
}

// An HTTP lyric folder: "{base}/{artist} - {title}.lrc", or the address as a template.
QString fromLyricFolder(int source, const LyricQuery& q, const LyricSourceConfig& config) {
    const QString base = config.url(source).trimmed();
    const QString title = QString::fromStdString(q.Tag.Title).trimmed();
    const QString artist = QString::fromStdString(q.Tag.Artist).trimmed();
    const QString album = QString::fromStdString(q.Tag.Album).trimmed();
    if (base.isEmpty() || title.isEmpty()) return {};
    // Every tag value is one percent-encoded path segment: a "/" or ".." cannot leave the folder.
    auto encoded = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
    QString address;
    // Any placeholder makes the address a template; a missing tag fills its placeholder with
    // nothing.
    if (base.contains("{title}") || base.contains("{artist}") || base.contains("{album}")) {
        address = base;
        address.replace("{title}", encoded(title));
        address.replace("{artist}", encoded(artist));
        address.replace("{album}", encoded(album));
    } else {
        // For artist "A" and title "B/C", the name encodes to "A%20-%20B%2FC.lrc".
        const QString name = artist.isEmpty() ? title : artist + " - " + title;
        address = baseAddress(base) + '/' + encoded(name) + ".lrc";
    }
    const HttpAnswer a = httpGet(QUrl(address, QUrl::TolerantMode), config);
    if (!a.ok) return {};
    // Folder files may be in a legacy encoding, so they are decoded with the configured code page
    // before the LRC check.
    return lrcOrEmpty(
        QString::fromStdString(decodeLyricBytes(a.body.toStdString(), config.CodePage)));
}

} // namespace

LyricSourceConfig LyricSourceConfig::defaults() {
    LyricSourceConfig c;
    // Only source 1 has a default address; the folder sources stay empty until an address is set.
    c.Urls[0] = kLrclibDefaultUrl;
    return c;
}

QString LyricSourceConfig::url(int source) const {
    // Source numbers start at 1; any number outside the range gives an empty address.
    return source >= 1 && source <= kLyricSourceCount ? Urls[static_cast<std::size_t>(source - 1)]
                                                      : QString();
}

void LyricSourceConfig::setUrl(int source, const QString& url) {
    if (source >= 1 && source <= kLyricSourceCount)
        Urls[static_cast<std::size_t>(source - 1)] = url;
}

QString lyricSourceName(int source) {
    switch (source) {
    case 1:
        return QStringLiteral("LRCLIB");
    case 2:
        return QStringLiteral("网络歌词文件夹一");
    case 3:
        return QStringLiteral("网络歌词文件夹二");
    default:
        return {};
    }
}

QString lyricSourceCaption(int source, const LyricSourceConfig& config) {
    const QString url = config.url(source).trimmed();
    return url.isEmpty() ? lyricSourceName(source) : lyricSourceName(source) + " (" + url + ")";
}

QString lyricUserAgent() {
    return QStringLiteral("Velmora/" VELMORA_VERSION);
}

bool looksLikeLrc(const QString& text) {
    if (text.trimmed().isEmpty()) return false;
    TLyricHandle handle;
    // The whole text is parsed; one timed line is enough to accept it.
    handle.Parse(text.toStdString());
    return handle.Count() > 0;
}

QString getLyric(const LyricQuery& query, int source, const LyricSourceConfig& config) {
    switch (source) {
    case 1:
        return fromLrclib(query, config);
    case 2:
    case 3:
        return fromLyricFolder(source, query, config);
    default:
        return {};
    }
}

QString getLyric(const TBaseTag& tag, int source, const LyricSourceConfig& config) {
    // A duration of 0 means LRCLIB searches ignore duration and take the first synced result.
    return getLyric(LyricQuery{tag, 0}, source, config);
}

} // namespace velmora
