/*
 * Reads and writes the lyric options in the "Lyric" group of an INI file, storing numbers and
 * flags as text. A missing file gives the first-start values, while a present file falls back key
 * by key to other defaults (source 2, saving on, a "Lyric" folder in the music folder).
 * loadLyricSettings chooses between the two from the file path alone.
 */
#include "lyric_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace velmora {
namespace {

// Indexed by source number minus one.
const char* const kSourceKeys[kLyricSourceCount] = {"Source1URL", "Source2URL", "Source3URL"};

// An integer key; `fallback` when it is missing or not a number.
int readInt(const QSettings& s, const char* key, int fallback) {
    bool ok = false;
    // Read as text and trimmed, so " 2 " gives 2 and "x" gives the fallback.
    const int v = s.value(key).toString().trimmed().toInt(&ok);
    return ok ? v : fallback;
}

// The lyric folder of a file that lacks the key: "Lyric" in the user's music folder.
QString defaultLyricFolder() {
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // Used when the platform reports no music location.
    if (music.isEmpty()) music = QDir::homePath() + "/Music";
    return music + "/Lyric";
}

} // namespace

// Unlike a file missing keys, a first start has no lyric folder, downloads from source 1 and does
// not save.
LyricSettings LyricSettings::firstStart() {
    LyricSettings s;
    s.LyricFolder.clear();
    s.AutoDownloadSite = 1;
    s.SaveToFolder = false;
    s.Sources = LyricSourceConfig::defaults();
    return s;
}

LyricSettings readLyricSettings(QSettings& settings) {
    LyricSettings out;
    settings.beginGroup("Lyric");
    out.LyricFolder = settings.value("LyricFolder", defaultLyricFolder()).toString();
    out.AutoDownloadSite = readInt(settings, "AutoDownloadSite", 2);
    // Any nonzero number turns saving on; a missing or unreadable value counts as 1.
    out.SaveToFolder = readInt(settings, "SaveToFolder", 1) != 0;
    const LyricSourceConfig defaults = LyricSourceConfig::defaults();
    out.Sources = defaults;
    for (int i = 0; i < kLyricSourceCount; ++i) {
        // A missing key keeps that source's default address, while a key present but empty stores
        // an empty address.
        out.Sources.setUrl(i + 1, settings.value(kSourceKeys[i], defaults.url(i + 1)).toString());
    }
    settings.endGroup();
    return out;
}

void writeLyricSettings(QSettings& settings, const LyricSettings& values) {
    settings.beginGroup("Lyric");
    settings.setValue("LyricFolder", values.LyricFolder);
    // Written as text to match how readInt parses it back.
    settings.setValue("AutoDownloadSite", QString::number(values.AutoDownloadSite));
    settings.setValue("SaveToFolder", values.SaveToFolder ? "1" : "0");
    for (int i = 0; i < kLyricSourceCount; ++i)
        settings.setValue(kSourceKeys[i], values.Sources.url(i + 1));
    settings.endGroup();
}

LyricSettings loadLyricSettings(const QString& iniPath) {
    // isFile is false for a folder at that path too, which therefore also gives the first-start
    // values.
    if (!QFileInfo(iniPath).isFile()) return LyricSettings::firstStart();
    QSettings settings(iniPath, QSettings::IniFormat);
    return readLyricSettings(settings);
}

QString optionsFilePath(const QString& dataDir) {
    return QDir(dataDir).filePath("Larvessa.ini");
}

} // namespace velmora
