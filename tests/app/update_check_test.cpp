// The update check against a local HTTP server: what is offered, what stays silent, what is
// opened, and that one check runs at a time.
#include "app/update_check.h"

#include "local_http_server.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::app {
namespace {

using test::LocalHttpServer;
using test::LocalReply;

// Each body is parsed on its own. A version line of one part or five parts, a leading letter, HTML
// or an empty body gives no value. CRLF endings and the three bytes before "4.1" are skipped, and
// a missing second line leaves the page empty.
TEST(UpdateInfoTest, FirstLineMustLookLikeAVersion) {
    struct Case {
        QByteArray body;
        bool ok;
        QString version, page;
    };
    const Case cases[] = {
        {"4.2.0.0\r\n/download.html\r\n", true, "4.2.0.0", "/download.html"},
        {"\xEF\xBB\xBF"
         "4.1\n",
         true, "4.1", ""},
        {"<html><body>Not found</body></html>", false, {}, {}},
        {"", false, {}, {}},
        {"4\n/x", false, {}, {}},
        {"4.1.0.0.0\n/x", false, {}, {}},
        {"v4.1\n/x", false, {}, {}},
    };
    for (const Case& c : cases) {
        const auto info = parseUpdateInfo(c.body);
        EXPECT_EQ(info.has_value(), c.ok) << c.body.constData();
        // Fields are compared only when both the case and the parser agree that there is a result.
        if (info && c.ok) {
            EXPECT_EQ(info->Version, c.version);
            EXPECT_EQ(info->PagePath, c.page);
        }
    }
}

// The site URL has no trailing slash, yet both "/download.html" and "download/v4.html" land under
// /velmora. A refused path gives an invalid URL, whose toString() is the empty expected text.
TEST(UpdateInfoTest, DownloadPageStaysUnderTheSite) {
    const QUrl site("https://www.example.org/velmora");
    struct Case {
        QString path;
        QString expected; // empty: refused
    };
    const Case cases[] = {
        {"/download.html", "https://www.example.org/velmora/download.html"},
        {"download/v4.html", "https://www.example.org/velmora/download/v4.html"},
        // Whatever the text, it only ever becomes a path on the site...
        {"@evil.example/x", "https://www.example.org/velmora/@evil.example/x"},
        {"//evil.example/x", "https://www.example.org/velmora/evil.example/x"},
        // ...and never one outside the site's folder.
        {"/../other/x", ""},
        {"a/../../other", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(downloadPageUrl(site, c.path).toString(), c.expected) << c.path.toStdString();
    // A site whose scheme is file or javascript gives no URL for any path.
    EXPECT_FALSE(downloadPageUrl(QUrl("file:///etc"), "/passwd").isValid());
    EXPECT_FALSE(downloadPageUrl(QUrl("javascript:alert(1)"), "/x").isValid());
}

// Holds the result of one check. The outcome starts as Failed, so a check that never emits
// finished reads as a failure.
struct CheckRun {
    UpdateCheck::Outcome outcome = UpdateCheck::Outcome::Failed;
    int asked = 0;
    QList<QUrl> opened;
};

// One check against `server`, answering the question with `yes`.
CheckRun runCheck(const QString& updateUrl, bool yes, int timeoutMs = 5000) {
    CheckRun run;
    UpdateCheck check;
    check.setUpdateUrl(QUrl(updateUrl));
    check.setWebSite(QUrl("http://site.example/velmora/"));
    check.setCurrentVersion("4.1.0.0");
    check.setTimeoutMs(timeoutMs);
    // Stands in for the question box: it counts each question, checks its title and text, and
    // answers with yes.
    check.setAsk([&](const QString& title, const QString& text) {
        ++run.asked;
        EXPECT_EQ(title, "发现新版本");
        EXPECT_EQ(text, "发现最新版本，是否要下载?");
        return yes;
    });
    // Records each URL the check would open instead of opening it.
    check.setOpen([&](const QUrl& url) { run.opened << url; });
    QSignalSpy done(&check, &UpdateCheck::finished);
    EXPECT_TRUE(check.start());
    // The wait is five seconds longer than the check's own limit, so finished should come from the
    // check's timeout before the spy gives up.
    EXPECT_TRUE(done.wait(timeoutMs + 5000));
    // The outcome is the first argument of the first finished emission.
    if (!done.isEmpty()) run.outcome = done[0][0].value<UpdateCheck::Outcome>();
    return run;
}

TEST(UpdateCheckTest, OffersADifferentVersionAndOpensThePageOnYes) {
    LocalHttpServer server([](const QByteArray& path) {
        EXPECT_EQ(path, "/updateinf/Larvessa.inf");
        return LocalReply{200, "4.1.0.10\r\n/download.html\r\n"};
    });
    const CheckRun yes = runCheck(server.url() + "/updateinf/Larvessa.inf", true);
    EXPECT_EQ(yes.outcome, UpdateCheck::Outcome::Offered);
    EXPECT_EQ(yes.asked, 1);
    ASSERT_EQ(yes.opened.size(), 1);
    // The page path is joined under the web site set in runCheck.
    EXPECT_EQ(yes.opened[0], QUrl("http://site.example/velmora/download.html"));

    // Answering no still asks once, but nothing is opened.
    const CheckRun no = runCheck(server.url() + "/updateinf/Larvessa.inf", false);
    EXPECT_EQ(no.asked, 1);
    EXPECT_TRUE(no.opened.isEmpty());
}

TEST(UpdateCheckTest, VersionsCompareAsNumbers) {
    EXPECT_GT(compareVersions("4.10.0.0", "4.9.0.0"), 0);
    EXPECT_LT(compareVersions("4.0.9.0", "4.1.0.0"), 0);
    EXPECT_EQ(compareVersions("4.1", "4.1.0.0"), 0);
    EXPECT_GT(compareVersions("5.0", "4.99.99.99"), 0);
    EXPECT_LT(compareVersions("4.1.0.9", "4.1.0.10"), 0);
}

TEST(UpdateCheckTest, SilentOnEqualOrOlderVersionErrorsAndForeignPages) {
    struct Case {
        const char* name;
        LocalReply reply;
        UpdateCheck::Outcome outcome;
        int asked;
    };
    // A 404 is Failed even with a valid body, and the oversized case has 200 KiB of padding after
    // a valid header. The last case is asked, but its page leaves the site, so no case opens
    // anything.
    const Case cases[] = {
        {"same version", {200, "4.1.0.0\n/d.html"}, UpdateCheck::Outcome::UpToDate, 0},
        {"same version, shorter", {200, "4.1\n/d.html"}, UpdateCheck::Outcome::UpToDate, 0},
        {"older version", {200, "4.0.9.0\n/d.html"}, UpdateCheck::Outcome::UpToDate, 0},
        {"older, with a longer part",
         {200, "4.0.10.0\n/d.html"},
         UpdateCheck::Outcome::UpToDate,
         0},
        {"404 page", {404, "4.2.0.0\n/d.html"}, UpdateCheck::Outcome::Failed, 0},
        {"html error page", {200, "<html>oops</html>"}, UpdateCheck::Outcome::Failed, 0},
        {"too large",
         {200, "4.2.0.0\n/d\n" + QByteArray(200 * 1024, 'x')},
         UpdateCheck::Outcome::Failed,
         0},
        // Asked, but the page would leave the site: nothing is opened.
        {"page outside the site",
         {200, "4.2.0.0\n../../elsewhere.html"},
         UpdateCheck::Outcome::Offered,
         1},
    };
    for (const Case& c : cases) {
        // Each case gets a new server. The handler reads c by reference, and c stays alive for the
        // whole iteration.
        LocalHttpServer server([&](const QByteArray&) { return c.reply; });
        const CheckRun run = runCheck(server.url() + "/u.inf", true);
        EXPECT_EQ(run.outcome, c.outcome) << c.name;
        EXPECT_EQ(run.asked, c.asked) << c.name;
        EXPECT_TRUE(run.opened.isEmpty()) << c.name;
    }
}

TEST(UpdateCheckTest, GivesUpAtTheTimeLimitAndRunsOneAtATime) {
    // The reply has its third field set. With the 300 ms limit below, the check must end Failed
    // without asking.
    LocalHttpServer server([](const QByteArray&) { return LocalReply{200, {}, true}; });
    UpdateCheck check;
    check.setUpdateUrl(QUrl(server.url() + "/u.inf"));
    check.setTimeoutMs(300);
    check.setAsk([](const QString&, const QString&) {
        ADD_FAILURE() << "nothing to ask";
        return false;
    });
    QSignalSpy done(&check, &UpdateCheck::finished);
    ASSERT_TRUE(check.start());
    EXPECT_TRUE(check.isRunning());
    // The second start() returns false, and the request count of 1 below shows it sent nothing.
    EXPECT_FALSE(check.start()); // a second check while one runs is refused
    ASSERT_TRUE(done.wait(5000));
    EXPECT_EQ(done[0][0].value<UpdateCheck::Outcome>(), UpdateCheck::Outcome::Failed);
    EXPECT_FALSE(check.isRunning());
    EXPECT_EQ(server.requestCount(), 1);

    // Addresses that are not http or https are never fetched.
    check.setUpdateUrl(QUrl("file:///etc/hostname"));
    // Refused at start(), so no finished signal follows.
    EXPECT_FALSE(check.start());
}

TEST(UpdateCheckTest, NoServerIsSilent) {
    // Created only to get a local address, then deleted, so the connection is refused and the
    // check fails without asking.
    LocalHttpServer* server = new LocalHttpServer([](const QByteArray&) { return LocalReply{}; });
    const QString url = server->url() + "/u.inf";
    delete server; // the port now refuses connections
    const CheckRun run = runCheck(url, true);
    EXPECT_EQ(run.outcome, UpdateCheck::Outcome::Failed);
    EXPECT_EQ(run.asked, 0);
}

} // namespace
} // namespace velmora::app
