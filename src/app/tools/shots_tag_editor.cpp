// The tag editor plug-in's window on a tagged MP3 of the generated library, with its file-name
// expression panel open.
#include "screenshot_registry.h"

#include "app/main_window.h"
#include "core/media_store.h"
#include "plugins/tessaly/tag_editor_window.h"
#include "taglib/ferrolux.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <filesystem>
#include <fstream>

namespace velmora::app {
namespace {

// Twenty MPEG-1 layer III frames (128 kbit/s, 44.1 kHz, joint stereo) with ID3v1, ID3v2 and APE.
std::string writeSampleSong(const std::string& folder) {
    // Creates the whole folder path, including the non-ASCII folder names, before the file is
    // written.
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/周杰伦 - 晴天.mp3";
    // A 4-byte frame header padded with zeros to 417 bytes, which is 144 × 128000 / 44100 rounded
    // down, the frame length for that bitrate and rate.
    std::string frame("\xFF\xFB\x90\x40", 4);
    frame.resize(417, '\0');
    // The audio is written first, and the stream is closed at the end of the statement. The tag
    // writers below then add their tags to the finished file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << [&] {
        std::string audio;
        for (int i = 0; i < 20; ++i)
            audio += frame;
        return audio;
    }();
    TID3V2Taglib v2;
    v2.Valid = true;
    v2.Title = "晴天";
    v2.Artist = "周杰伦";
    v2.Album = "叶惠美";
    v2.Year = "2003";
    v2.Track = "3";
    v2.Genre = "Pop";
    v2.Comment = "故事的小黄花";
    v2.Composer = "周杰伦";
    saveID3V2ToFile(path, v2);
    TID3V1Taglib v1;
    v1.Valid = true;
    v1.Title = "晴天";
    v1.Artist = "周杰伦";
    v1.Album = "叶惠美";
    v1.Year = "2003";
    v1.Track = "3";
    v1.GenreID = 13;
    saveID3V1ToFile(path, v1);
    return path;
}

QWidget* tagEditor(ScreenshotContext& c) {
    const std::string path = writeSampleSong(c.dataDir + "/音乐/周杰伦/叶惠美");
    // The song is stored in the window's own database, so the editor can open it by id.
    auto media = getMediaInfo(path);
    if (!media || !saveMediaToDB(c.window.database(), *media)) return nullptr;
    auto* window = new tessaly::TagEditorWindow(&c.window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // FileID is a decimal string here; std::stoll throws if it is not numeric.
    window->openSong(c.window.database(), std::stoll(media->FileID), kDefaultCodePage);
    // Clicking the button opens the file-name expression panel before the window is shown.
    window->control<QAbstractButton>("Button_ViewAdv")->click();
    window->show();
    return window;
}

ScreenshotRegistration r1("tag_editor", tagEditor);

} // namespace
} // namespace velmora::app
