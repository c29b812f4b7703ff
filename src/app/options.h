// The options of the window program: one object, read from and written to "Larvessa.ini" in
// the data folder as a whole. Sections and keys are written in the order of the members below.
//
// Who changes what: the main window (view switches, always on top, column widths, the lyric font
// on close), the options dialog (OK), the skin menu, the play-mode check boxes and the equalizer.
// Each changes the members and then calls MainWindow::saveOptions(), which writes the file.
// Keys this module does not know are kept and written back, so a newer option of another part
// of the program survives; a new key becomes a member here, added to the table in options.cpp.
#pragma once

#include "lyrics/lyric_settings.h"

#include <QColor>
#include <QString>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace velmora::app {

inline constexpr int kListColumnCount = 11;
inline constexpr const char* kOptionsFileName = "Larvessa.ini";

struct TIniOptions {
    // [Option]
    bool ShowCategory = true;
    bool ShowPreview = true;
    bool ShowSearchTool = true;
    bool ShowLyric = true;
    bool SaveErrorLog = true;
    bool AlwaysOnTop = false;
    bool MiniToTray = false;
    bool Continus = false;
    bool Loop = false;
    QString SkinFile;     // full path of the chosen skin; empty: the built-in look
    QString SkinType;     // ".skn" or ".ini"; empty with the built-in look
    int CodePage = 936;   // legacy code page old tags are read in
    QString UpdateURL;    // address of the update information file
    QString WebSite;      // the maker's web site (help menu, download page)
    QString AudioSink;    // GStreamer sink description; empty: the automatic sink
    QString UserDecoders; // extra decoder plug-in folder; empty: none
    // How ID3v2 texts that are not plain ASCII are written: "UTF-16" (every player reads it) or
    // "Legacy" (code-page bytes, for old players).
    QString ID3v2TextEncoding = "UTF-16";
    bool LargeListNotice = true; // a node above the threshold shows the notice, not its list
    int LargeListThreshold = 200;

    // [List]: widths of the song-list columns; 0 hides a column.
    int Item0 = 40, Item1 = 150, Item2 = 70, Item3 = 120, Item4 = 250, Item5 = 150, Item6 = 65,
        Item7 = 65, Item8 = 50, Item9 = 50, Item10 = 40;

    // [Lyric]
    QString LyricFolder;
    int AutoDownloadSite = 1; // 0 none, 1 to 3 a download source
    bool SaveToFolder = false;
    QString FontName = "Arial";
    QString FontColor = "00FF00"; // colour text: hexadecimal, lowest byte red (see colorFromText)
    int FontSize = 9;
    bool FontBold = false;
    bool FontItalic = false;
    bool FontUnderline = false;
    bool FontStrikeOut = false;
    QString BgColor = "000000";
    QString Source1URL, Source2URL, Source3URL; // the three download sources' addresses
    int AllowDownload = -1; // lyrics from the internet: -1 not asked yet, 0 no, 1 yes

    // [Oper]
    int DBlClickOper = 4;
    bool AcceptDrag = true;

    // [Equalyzer]
    bool APPLY = false;
    int VOLUMN = 50;
    int EQ1 = 0, EQ2 = 0, EQ3 = 0, EQ4 = 0, EQ5 = 0, EQ6 = 0, EQ7 = 0, EQ8 = 0, EQ9 = 0, EQ10 = 0;

    // [Window]: the layout as the window was closed. Width 0: never saved (a first start).
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Maximized = false;
    QString Splitter;      // widths of the tree and the list, "180,452"
    QString ExpandedNodes; // expanded tree nodes by caption path (see library_tree.h), ";"
    QString SelectedNode;  // the selected tree node by caption path

    // Keys of the file that no member holds, kept as they were: (section, key, value).
    std::vector<std::array<std::string, 3>> Unknown;

    // The first-start defaults (written when no file exists; "恢复到默认设置" shows them).
    static TIniOptions CreateDefaultOptions();
    // The values a key takes when it is missing from an existing file or does not parse.
    static TIniOptions ReadDefaults();

    // Reads every key of an existing file; missing or broken keys take the read defaults,
    // numbers out of range are clamped. Returns false (object unchanged) when the file does not
    // exist or cannot be read; `error` then says why (empty when it simply does not exist).
    bool LoadFromFile(const std::string& path, std::string* error = nullptr);
    // Writes every key, whole and atomically. False (with the reason) on failure.
    bool SaveToFile(const std::string& path, std::string* error = nullptr) const;

    // Parsing and producing the file's text (what LoadFromFile and SaveToFile do on disk).
    void loadFromText(const std::string& text);
    std::string toText() const;

    // Column width i (0 to 10) of [List].
    int item(int i) const;
    void setItem(int i, int width);
    // EQ1..EQ10 as band 0..9.
    int eq(int band) const;
    void setEq(int band, int value);

    // The lyric settings the lyric lookup works with, built from this object.
    LyricSettings lyricSettings() const;
};

// Colour texts: upper-case hexadecimal of the value whose lowest byte is red, then green, then
// blue ("0000FF" is red). A text that is not a hexadecimal number gives an invalid QColor.
QColor colorFromText(const QString& text);
QString colorToText(const QColor& color);

// Full path of the options file of a data folder.
std::string optionsPath(const std::string& dataDir);

} // namespace velmora::app
