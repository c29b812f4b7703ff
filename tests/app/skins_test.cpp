// Skins: finding them, loading plain and compressed style sheets, refusing bad ones, and the
// skin menu's choice and restore.
#include "app/skins.h"

#include "shared/utils.h"
#include "test_files.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <filesystem>

namespace velmora::app {
namespace {

using test::TempDir;

const char kSheet[] = "QWidget { background-color: #123456; }";

QByteArray gzipped(const QByteArray& plain) {
    // qCompress gives a 4-byte length followed by a zlib stream; the stream alone is a valid
    // compressed skin.
    return qCompress(plain).mid(4);
}

std::string logText() {
    return test::readFile(logFilePath());
}

TEST(SkinsTest, FindsSknAndNamedIniSkinsInOrder) {
    TempDir dir;
    const std::string skins = dir.file("skins");
    std::filesystem::create_directories(skins + "/blue/nested");
    dir.write("skins/b.skn", kSheet);
    dir.write("skins/A.SKN", kSheet);
    dir.write("skins/readme.txt", "not a skin");
    dir.write("skins/blue/nested/skin.ini", "[VERSION]\nskinname = 蓝色\n");
    dir.write("skins/blue/unnamed.ini", "[VERSION]\nauthor=x\n");
    std::filesystem::create_directories(dir.file("sub/skins"));
    // A .skn file in a subfolder is not a skin; only INI skins are searched below.
    std::filesystem::create_directories(skins + "/deep");
    dir.write("skins/deep/c.skn", kSheet);

    const auto found = findSkins({skins, dir.file("missing")});
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].Caption, "A");
    EXPECT_EQ(found[0].Type, ".skn");
    EXPECT_EQ(found[1].Caption, "b");
    EXPECT_EQ(found[2].Caption, "蓝色");
    EXPECT_EQ(found[2].Type, ".ini");
    EXPECT_EQ(found[2].Path, skins + "/blue/nested/skin.ini");
}

TEST(SkinsTest, LoadsPlainCompressedAndIniSkinsAndRefusesBadOnes) {
    TempDir dir;
    dir.write("plain.skn", kSheet);
    dir.write("packed.skn", gzipped(kSheet).toStdString());
    dir.write("damaged.skn", gzipped(kSheet).left(12).toStdString());
    // A small compressed file that inflates past the cap (a "zip bomb").
    dir.write("bomb.skn", gzipped(QByteArray(kMaxSkinBytes + 1024, ' ')).toStdString());
    dir.write("binary.skn", std::string("QWidget\0\x01\x02", 10));
    dir.write("latin1.skn", "/* caf\xE9 */");
    dir.write("ini/skin.ini", "[VERSION]\nskinname=x\nstylesheet=look.qss\n");
    dir.write("ini/look.qss", kSheet);
    dir.write("escape/skin.ini", "[VERSION]\nskinname=x\nstylesheet=../plain.skn\n");
    dir.write("nosheet/skin.ini", "[VERSION]\nskinname=x\n");

    EXPECT_EQ(loadSkinStyleSheet(dir.file("plain.skn")).value_or("?"), kSheet);
    EXPECT_EQ(loadSkinStyleSheet(dir.file("packed.skn")).value_or("?"), kSheet);
    EXPECT_EQ(loadSkinStyleSheet(dir.file("ini/skin.ini")).value_or("?"), kSheet);
    for (const char* bad : {"damaged.skn", "bomb.skn", "binary.skn", "latin1.skn",
                            "escape/skin.ini", "nosheet/skin.ini", "missing.skn"}) {
        std::string error;
        EXPECT_FALSE(loadSkinStyleSheet(dir.file(bad), &error).has_value()) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(SkinsTest, MenuAppliesRestoresAndKeepsTheLookOnABadSkin) {
    TempDir dir;
    dir.write("skins/good.skn", kSheet);
    dir.write("skins/bad.skn", gzipped(QByteArray(kMaxSkinBytes * 2, 'x')).toStdString());
    const auto found = findSkins({dir.file("skins")});
    ASSERT_EQ(found.size(), 2u); // bad, good

    QMenu menu;
    QStringList applied;
    SkinMenu skins(&menu, nullptr, [&](const QString& sheet) { applied << sheet; });
    std::vector<std::pair<std::string, std::string>> chosen;
    QObject::connect(
        &skins, &SkinMenu::skinChosen,
        [&](const std::string& f, const std::string& t) { chosen.emplace_back(f, t); });

    // Restoring the saved skin applies it without storing anything again.
    skins.populate(found, dir.file("skins/good.skn"), ".skn");
    ASSERT_EQ(menu.actions().size(), 4); // 默认风格, separator, bad, good
    EXPECT_EQ(menu.actions()[0]->text(), "默认风格");
    EXPECT_TRUE(menu.actions()[1]->isSeparator());
    EXPECT_EQ(applied.value(applied.size() - 1), kSheet);
    EXPECT_EQ(skins.currentSkinName(), dir.file("skins/good.skn"));
    EXPECT_TRUE(menu.actions()[3]->isChecked());
    EXPECT_TRUE(chosen.empty());

    // A bad skin: the look stays, the check mark stays, the refusal is logged.
    const int appliedBefore = static_cast<int>(applied.size());
    menu.actions()[2]->trigger();
    EXPECT_EQ(applied.size(), appliedBefore);
    EXPECT_EQ(skins.currentSkinName(), dir.file("skins/good.skn"));
    EXPECT_TRUE(menu.actions()[3]->isChecked());
    EXPECT_FALSE(menu.actions()[2]->isChecked());
    EXPECT_TRUE(chosen.empty());
    EXPECT_NE(logText().find(dir.file("skins/bad.skn")), std::string::npos);

    // The built-in look: empty style sheet, and an empty choice to store.
    menu.actions()[0]->trigger();
    EXPECT_EQ(applied.last(), "");
    EXPECT_EQ(skins.currentSkinName(), "default");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], std::make_pair(std::string(), std::string()));

    menu.actions()[3]->trigger();
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[1], std::make_pair(dir.file("skins/good.skn"), std::string(".skn")));
}

TEST(SkinsTest, StaleOrBadSavedSkinKeepsTheBuiltInLook) {
    TempDir dir;
    dir.write("skins/bad.skn", "\x1f\x8b garbage");
    QMenu menu;
    QStringList applied;
    SkinMenu skins(&menu, nullptr, [&](const QString& sheet) { applied << sheet; });
    skins.populate(findSkins({dir.file("skins")}), dir.file("skins/bad.skn"), ".skn");
    EXPECT_EQ(skins.currentSkinName(), "default");
    EXPECT_TRUE(skins.defaultAction()->isChecked());
    EXPECT_TRUE(applied.isEmpty() || applied.last().isEmpty());

    QMenu empty;
    SkinMenu none(&empty, nullptr, [](const QString&) {});
    none.populate({}, dir.file("gone.skn"), ".skn");
    EXPECT_EQ(empty.actions().size(), 1); // "默认风格" only
    EXPECT_EQ(none.currentSkinName(), "default");
}

TEST(SkinsTest, ShippedSkinsLoad) {
    const auto found = findSkins({std::string(VELMORA_BINARY_DIR) + "/src/app/skins"});
    ASSERT_GE(found.size(), 2u);
    for (const SkinFile& skin : found) {
        std::string error;
        EXPECT_TRUE(loadSkinStyleSheet(skin.Path, &error).has_value()) << skin.Path << error;
    }
}

} // namespace
} // namespace velmora::app
