// The lyric options in section "Lyric" of the options file: where lyric files are kept, which
// source downloads, whether downloads are stored, and each source's address.
#pragma once

#include "lyric_download.h"

#include <QString>

class QSettings;

namespace velmora {

struct LyricSettings {
    QString LyricFolder;       // "LyricFolder"
    int AutoDownloadSite = 1;  // "AutoDownloadSite": 0 none, 1 to 3 a source
    bool SaveToFolder = false; // "SaveToFolder"
    LyricSourceConfig Sources; // "Source1URL" .. "Source3URL"

    // The values written when no options file exists yet.
    static LyricSettings firstStart();
};

// Reads the keys of section "Lyric"; a missing key (or a number that does not parse) takes its
// read default.
LyricSettings readLyricSettings(QSettings& settings);
// Writes every key of section "Lyric" this module owns.
void writeLyricSettings(QSettings& settings, const LyricSettings& values);

// The options file "Larvessa.ini" in the data folder, read as a whole: the first-start values
// when the file does not exist.
LyricSettings loadLyricSettings(const QString& iniPath);
QString optionsFilePath(const QString& dataDir);

} // namespace velmora
