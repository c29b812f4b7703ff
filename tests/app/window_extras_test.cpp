// The options dialog and the update check installed in a real main window: OK stores, writes and
// applies; the update offer goes through the message service.
#include "app/options_dialog.h"
#include "app/update_check.h"

#include "app_fixture.h"
#include "local_http_server.h"

#include "app/message_service.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace velmora::test {
namespace {

using app::MessageService;

// Runs `act` on the modal options dialog once it shows.
void whenDialogShows(const std::function<void(app::OptionsDialog&)>& act) {
    QTimer::singleShot(0, [act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<app::OptionsDialog*>(w); d && d->isVisible()) {
                act(*d);
                return;
            }
        ADD_FAILURE() << "the options dialog did not show";
    });
}

TEST_F(AppTest, OptionsDialogOkStoresWritesAndApplies) {
    app::installOptionsDialog(window());
    whenDialogShows([](app::OptionsDialog& d) {
        for (QCheckBox* box : d.findChildren<QCheckBox*>())
            if (box->text() == "显示音乐搜索工具栏") box->setChecked(false);
        d.okButton()->click();
    });
    window().menuAction("MI_Tools_Option")->trigger();
    EXPECT_FALSE(window().options().ShowSearchTool);
    EXPECT_FALSE(window().menuAction("MI_View_Search")->isChecked());
    const std::string text = readFile(dir.file("data/Larvessa.ini"));
    EXPECT_NE(text.find("ShowSearchTool=0"), std::string::npos);

    // Cancel changes nothing, even after "恢复到默认设置".
    whenDialogShows([](app::OptionsDialog& d) {
        d.defaultButton()->click();
        d.cancelButton()->click();
    });
    window().menuAction("MI_Tools_Option")->trigger();
    EXPECT_FALSE(window().options().ShowSearchTool);
    EXPECT_EQ(readFile(dir.file("data/Larvessa.ini")), text);
}

TEST_F(AppTest, UpdateCheckOffersThroughTheMessageService) {
    LocalHttpServer server([](const QByteArray&) { return LocalReply{200, "9.9.9.9\n/d.html"}; });
    app::UpdateCheck* check = app::installUpdateCheck(window());
    window().options().UpdateURL = server.url() + "/updateinf/Larvessa.inf";
    window().options().WebSite = "http://site.example";
    window().applyOptions(); // the item is on once the address is set
    MessageService::instance().setHandler([](const MessageService::Message&) { return 1; }); // 否
    QSignalSpy done(check, &app::UpdateCheck::finished);
    window().menuAction("MI_Help_CheckForUpdate")->trigger();
    window().menuAction("MI_Help_CheckForUpdate")->trigger(); // ignored while the first runs
    ASSERT_TRUE(done.wait(10000));
    QTest::qWait(100);
    EXPECT_EQ(done.size(), 1);
    EXPECT_EQ(server.requestCount(), 1);
    ASSERT_EQ(MessageService::instance().shown().size(), 1u);
    EXPECT_EQ(MessageService::instance().shown()[0].text, "发现最新版本，是否要下载?");
    EXPECT_EQ(MessageService::instance().shown()[0].title, "发现新版本");
}

} // namespace
} // namespace velmora::test
