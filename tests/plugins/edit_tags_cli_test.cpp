// larvessa-cli edit-tags: the tag editor's model from the command line.
#include "../cli/cli_runner.h"
#include "tag_editor_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmora::tageditor {
namespace {

// edit() puts "edit-tags" before the given arguments and runs the CLI with the "data" folder
// inside the fixture's temporary folder as its data directory.
class EditTagsCli : public test::TagEditorTest {
  protected:
    test::CliRun edit(QStringList args) {
        args.prepend("edit-tags");
        return test::runCli(args, QString::fromStdString((dir.path() / "data").string()));
    }
    // This returns the first page whose "kind" matches. It returns an empty object when there is
    // none, so field lookups on a missing page read as false, 0 or empty.
    static QJsonObject page(const QJsonObject& shown, const QString& kind) {
        for (const auto& p : shown["pages"].toArray())
            if (p.toObject()["kind"].toString() == kind) return p.toObject();
        return {};
    }
};

TEST_F(EditTagsCli, ShowsCopiesFillsAndSaves) {
    const auto id = add("Singer - Song.mp3", test::mp3With(true, false, true));
    const QString song = QString::number(id);
    // Given only a song id, the command prints the song's tag pages as one JSON object on stdout.
    auto run = edit({song});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    QJsonObject shown = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(shown["file"].toString().toStdString(), pathOf("Singer - Song.mp3"));
    EXPECT_TRUE(page(shown, "id3v1")["checked"].toBool());
    EXPECT_FALSE(page(shown, "wma")["enabled"].toBool());
    EXPECT_EQ(page(shown, "id3v1")["fields"].toObject()["GenreID"].toInt(), 0);
    EXPECT_EQ(page(shown, "id3v2")["fields"].toObject()["Title"].toString(), "七里香");

    // One run copies the ID3v2 tag to APE, fills fields from the file name with "%1 - %2", sets
    // fields, sets the lyric, saves, and then prints again.
    run = edit({song, "--copy", "id3v2:ape", "--from-name", "%1 - %2", "--set",
                "id3v2.Comment=注释", "--set", "custom.Valid=true", "--set", "custom.Title=自定",
                "--lyric", "/lyrics/x.lrc", "--save", "--show"});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    shown = QJsonDocument::fromJson(run.out).object();
    EXPECT_EQ(shown["lyric"].toString(), "/lyrics/x.lrc");
    const auto probed = getMediaInfo(pathOf("Singer - Song.mp3"), 936);
    ASSERT_TRUE(probed);
    // "Singer - Song" splits on " - ": %1 gives "Singer", which lands in ID3v2.Artist, and %2
    // gives "Song", which lands in ID3v1.Title.
    EXPECT_EQ(probed->ID3v2.Artist, "Singer");
    EXPECT_EQ(probed->ID3v2.Comment, "注释");
    EXPECT_EQ(probed->ID3v1.Title, "Song");
    // custom.Title is written to the library's SongName column, not to the file.
    EXPECT_EQ(column(id, "SongName"), "自定");
    // The APETAGEX marker in the file's bytes shows the copy to APE reached the disk.
    EXPECT_NE(test::readFile(pathOf("Singer - Song.mp3")).find("APETAGEX"), std::string::npos);

    // Unticking a kind removes it.
    run = edit({song, "--set", "id3v1.Valid=false", "--save"});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_FALSE(getMediaInfo(pathOf("Singer - Song.mp3"), 936)->ID3v1.Valid);
}

TEST_F(EditTagsCli, BadInputIsRefusedWithTheReason) {
    const auto id = add("a.mp3", test::mp3With(true, false, true));
    const std::string before = test::readFile(pathOf("a.mp3"));
    const QString song = QString::number(id);
    const struct {
        QStringList args;
        int exit;
        const char* message;
    } cases[] = {
        {{song, "--from-name", "*%1", "--save"}, 2, "表达式不正确，请重新输入,！"},
        {{song, "--from-name", "%1 - %1"}, 2, "表达式不正确"},
        {{song, "--set", "id3v1.Track=300", "--save"}, 2, "0 to 255"},
        {{song, "--set", "id3v1.Title=" + QString("七").repeated(16), "--save"}, 2, "30 bytes"},
        {{song, "--set", "wma.Valid=true"}, 2, "cannot carry"},
        {{song, "--set", "flac.Title=x"}, 2, "unknown tag kind"},
        {{song, "--copy", "wma:id3v1"}, 2, "no copy"},
        {{"999"}, 1, "文件不存在"},
        {{"x1"}, 2, "not a song identifier"},
    };
    // Bad input exits with 2, and an unknown song id exits with 1. The reason must appear on
    // stderr.
    for (const auto& c : cases) {
        const auto run = edit(c.args);
        EXPECT_EQ(run.exitCode, c.exit) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.constData();
    }
    // None of the refused runs, including those that asked for --save, may change a byte of the
    // file.
    EXPECT_TRUE(test::readFile(pathOf("a.mp3")) == before);
}

} // namespace
} // namespace velmora::tageditor
