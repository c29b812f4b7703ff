/*
 * Tests getLyric against a local HTTP test server: source 1 asks a JSON API (exact match at
 * /api/get, then /api/search), while sources 2 and 3 fetch a plain .lrc file from a folder
 * address. The helpers build a song query, a config that points one source at the server, and a
 * JSON lyric record shaped like the API's answers. Each test installs a handler that answers by
 * request path, calls getLyric, then reads server.requests() to check what was actually asked. A
 * parameterised suite runs every source against faulty answers, and each must give an empty
 * string.
 */
#include "lyrics/lyric_download.h"

#include "http_test_server.h"

#include "shared/codepage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::HttpReply;
using test::HttpRequest;
using test::HttpTestServer;

// Two timed lines in UTF-8. Used both as a reply body and as the expected result.
const QByteArray kLrc = "[00:01.00]第一行\n[00:02.00]第二行\n";

// The default duration of 233400 ms is sent as "233" in the exact-match query, so the fractional
// second is dropped; the search test measures distances against that 233.
LyricQuery song(std::string artist = "歌手", std::string title = "歌名", std::string album = "专辑",
                std::int32_t durationMs = 233400) {
    LyricQuery q;
    q.Tag.Artist = std::move(artist);
    q.Tag.Title = std::move(title);
    q.Tag.Album = std::move(album);
    q.DurationMs = durationMs;
    return q;
}

// Every address is cleared first, so only the chosen source can reach anything, and only the local
// server. The suffix is appended to the server's base URL, for example a folder path or an address
// template.
LyricSourceConfig configFor(const HttpTestServer& server, int source, const QString& suffix = {}) {
    LyricSourceConfig c = LyricSourceConfig::defaults();
    // Without this, the default address for source 1 would stay set, and an unrelated source could
    // reach the public service.
    c.Urls = {};
    c.setUrl(source, server.url() + suffix);
    c.TimeoutMs = 3000;
    return c;
}

// A null synced string becomes JSON null for syncedLyrics, which models a record that has only
// plain lyrics. The default duration of 233 s matches the default song.
QByteArray record(const QString& synced, double duration = 233, const QString& plain = "words") {
    QJsonObject o{{"id", 1}, {"trackName", "歌名"}, {"duration", duration}, {"plainLyrics", plain}};
    o["syncedLyrics"] = synced.isNull() ? QJsonValue() : QJsonValue(synced);
    return QJsonDocument(o).toJson();
}

// Only /api/get answers here. Asserting a single request shows that a successful exact match is
// never followed by a search.
TEST(LrclibSource, ExactMatchAsksWithAllFieldsAndNamesTheProgram) {
    HttpTestServer server([](const HttpRequest& r) {
        if (r.url.path() == "/api/get") return HttpReply{200, record(QString::fromUtf8(kLrc))};
        return HttpReply{404, "{}"};
    });
    EXPECT_EQ(getLyric(song(), 1, configFor(server, 1)), QString::fromUtf8(kLrc));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    const QUrlQuery q(requests[0].url);
    // FullyDecoded compares the non-ASCII names as text rather than as percent escapes.
    EXPECT_EQ(q.queryItemValue("artist_name", QUrl::FullyDecoded), "歌手");
    EXPECT_EQ(q.queryItemValue("track_name", QUrl::FullyDecoded), "歌名");
    EXPECT_EQ(q.queryItemValue("album_name", QUrl::FullyDecoded), "专辑");
    EXPECT_EQ(q.queryItemValue("duration"), "233");
    // The program's name leads the User-Agent header, the same value lyricUserAgent returns.
    EXPECT_TRUE(requests[0].userAgent.startsWith("Velmora/")) << requests[0].userAgent.constData();
}

// /api/get fails, so the search runs. The plain-only record is skipped. Durations 300 and 232
// against the query's 233 give distances 67 and 1, so "near" wins.
TEST(LrclibSource, SearchPicksSyncedLyricsClosestInDuration) {
    HttpTestServer server([](const HttpRequest& r) {
        if (r.url.path() == "/api/get") return HttpReply{404, R"({"message":"not found"})"};
        QJsonArray results;
        results.append(QJsonDocument::fromJson(record(QString())).object()); // plain only
        results.append(QJsonDocument::fromJson(record("[00:01]far", 300)).object());
        results.append(QJsonDocument::fromJson(record("[00:01]near", 232)).object());
        return HttpReply{200, QJsonDocument(results).toJson()};
    });
    EXPECT_EQ(getLyric(song(), 1, configFor(server, 1)), "[00:01]near");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    // The first request is the failed exact match. The second must be the search.
    EXPECT_EQ(requests[1].url.path(), "/api/search");
    // With the duration unknown, the first synced result is taken.
    EXPECT_EQ(getLyric(song("歌手", "歌名", "专辑", 0), 1, configFor(server, 1)), "[00:01]far");
}

// Both answers lack usable timed lyrics: the exact match has syncedLyrics null, and the search
// result's synced text has no time tags. The result is therefore empty.
TEST(LrclibSource, PlainLyricsOnlyGiveNothing) {
    HttpTestServer server([](const HttpRequest& r) {
        if (r.url.path() == "/api/get") return HttpReply{200, record(QString())};
        // Wraps one record in brackets to form a one-element JSON array.
        return HttpReply{200, "[" + record("not timed at all") + "]"};
    });
    EXPECT_EQ(getLyric(song(), 1, configFor(server, 1)), "");
}

// Runs for both folder sources. The file name is "artist - title.lrc", and slashes inside names
// become %2F, so "../" in a title cannot step out of the folder.
TEST(LyricFolderSource, FetchesArtistDashTitleWithEveryNamePartEncoded) {
    for (int source : {2, 3}) {
        HttpTestServer server([](const HttpRequest&) {
            return HttpReply{200, kLrc, "text/plain"};
        });
        EXPECT_EQ(
            getLyric(song("AC/DC", "../Back in Black"), source, configFor(server, source, "/lrc/")),
            QString::fromUtf8(kLrc));
        ASSERT_EQ(server.requests().size(), 1);
        // toEncoded keeps the escapes, so the exact bytes sent on the wire are checked.
        EXPECT_EQ(server.requests()[0].url.toEncoded(),
                  "/lrc/AC%2FDC%20-%20..%2FBack%20in%20Black.lrc");
        // A folder address written with a space, and a song without an artist.
        getLyric(song("", "歌"), source, configFor(server, source, "/my lyrics"));
        // With an empty artist, only the title names the file, and the space in the folder path is
        // percent-encoded too.
        ASSERT_EQ(server.requests().size(), 2);
        EXPECT_EQ(server.requests()[1].url.toEncoded(), "/my%20lyrics/%E6%AD%8C.lrc");
    }
}

// The placeholders {artist}, {album} and {title} are replaced by percent-encoded values, and the
// album comes from the song's default. The body is encoded in code page 936, and getLyric must
// return it decoded back to the same text.
TEST(LyricFolderSource, AddressTemplateAndLegacyEncodedFiles) {
    HttpTestServer server([](const HttpRequest&) {
        return HttpReply{200,
                         QByteArray::fromStdString(encodeLegacy("[00:01.00]你好", 936).value()),
                         "text/plain"};
    });
    EXPECT_EQ(
        getLyric(song("A B", "T"), 2, configFor(server, 2, "/x/{artist}/{album}/{title}.lrc")),
        "[00:01.00]你好");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].url.toEncoded(), "/x/A%20B/%E4%B8%93%E8%BE%91/T.lrc");
}

// One faulty reply. The name labels the generated test case and its printed parameter.
struct BadAnswer {
    const char* name;
    HttpReply reply;
};

// Lets gtest print a parameter by its name instead of dumping the bytes of the reply.
void PrintTo(const BadAnswer& c, std::ostream* os) {
    *os << c.name;
}

// The parameter is the pair (source number, faulty reply).
class BadAnswers : public ::testing::TestWithParam<std::tuple<int, BadAnswer>> {};

// Every source answers every fault with "no lyrics", within its time-out.
TEST_P(BadAnswers, GiveNoLyrics) {
    const auto& [source, bad] = GetParam();
    HttpTestServer server([&bad](const HttpRequest&) { return bad.reply; });
    LyricSourceConfig config = configFor(server, source);
    // The short time-out keeps the cases with no answer or a never-ending answer quick. The 64 KiB
    // limit is well below the 200 KiB body built by hugeLrc.
    config.TimeoutMs = 400;
    config.MaxBytes = 64 * 1024;
    EXPECT_EQ(getLyric(song(), source, config), "");
    // Proves the empty result came from a bad answer, not from the source refusing to ask.
    EXPECT_FALSE(server.requests().isEmpty());
}

// Valid for every source (a lyric record whose text is also LRC), only too large.
QByteArray hugeLrc() {
    // Appends numbered lines until the text reaches 200 * 1024 characters, then wraps the text in
    // a JSON record.
    QString b;
    for (int i = 0; b.size() < 200 * 1024; ++i)
        b += "[00:01.00]line " + QString::number(i) + "\n";
    return record(b);
}

// Builds names such as "source2_huge_body". The case names use underscores, so the generated test
// names stay valid.
auto caseName = [](const auto& p) {
    return "source" + std::to_string(std::get<0>(p.param)) + "_" + std::get<1>(p.param).name;
};

// These malformed-JSON answers are only meaningful for source 1, the one source that parses JSON.
INSTANTIATE_TEST_SUITE_P(
    Json, BadAnswers,
    ::testing::Combine(::testing::Values(1),
                       ::testing::Values(BadAnswer{"broken_json",
                                                   {200, R"({"syncedLyrics": "[00:01]x)"}},
                                         BadAnswer{"wrong_types", {200, R"({"syncedLyrics": 5})"}},
                                         BadAnswer{"array_of_numbers", {200, "[1, 2]"}})),
    caseName);

// Every source meets each of these answers. The fourth and fifth HttpReply fields are the flags
// that the cases "no_answer" and "never_ending_answer" set.
INSTANTIATE_TEST_SUITE_P(
    Any, BadAnswers,
    ::testing::Combine(
        ::testing::Values(1, 2, 3),
        ::testing::Values(
            BadAnswer{"not_found", {404, kLrc}}, BadAnswer{"server_error", {500, kLrc}},
            BadAnswer{"huge_body", {200, hugeLrc()}},
            BadAnswer{"not_lrc", {200, "<html><body>No lyrics here</body></html>", "text/html"}},
            BadAnswer{"no_answer", {200, {}, "text/plain", true}},
            BadAnswer{"never_ending_answer", {200, {}, "text/plain", false, true}})),
    caseName);

// None of these settings may send a request: an empty title, the out-of-range sources 0 and 4,
// source 3 whose address configFor left empty, and the non-HTTP schemes file and ftp.
TEST(LyricSources, UnusableSettingsAskNobody) {
    HttpTestServer server([](const HttpRequest&) { return HttpReply{200, kLrc, "text/plain"}; });
    LyricSourceConfig config = configFor(server, 2);
    EXPECT_EQ(getLyric(song("a", ""), 2, config), ""); // no title to look for
    EXPECT_EQ(getLyric(song(), 0, config), "");
    EXPECT_EQ(getLyric(song(), 4, config), "");
    EXPECT_EQ(getLyric(song(), 3, config), ""); // no address set
    config.setUrl(2, "file:///etc");
    EXPECT_EQ(getLyric(song(), 2, config), "");
    config.setUrl(2, "ftp://127.0.0.1/lyrics");
    EXPECT_EQ(getLyric(song(), 2, config), "");
    EXPECT_TRUE(server.requests().isEmpty());
}

// Only source 1 ships with an address. Its caption appends that address in parentheses, and a
// source with no address is captioned by its bare name.
TEST(LyricSources, Defaults) {
    const LyricSourceConfig c = LyricSourceConfig::defaults();
    EXPECT_EQ(c.url(1), "https://lrclib.net");
    EXPECT_EQ(c.url(2), "");
    EXPECT_EQ(c.url(3), "");
    EXPECT_EQ(lyricSourceName(1), "LRCLIB");
    EXPECT_EQ(lyricSourceCaption(1, c), "LRCLIB (https://lrclib.net)");
    EXPECT_EQ(lyricSourceCaption(2, c), lyricSourceName(2));
    EXPECT_TRUE(lyricUserAgent().startsWith("Velmora/"));
}

} // namespace
} // namespace velmora
