// Playing in the main window: puts the play bar into the preview toolbar and the lyric panel
// into its slot, creates the equalizer dialog with the stored values (so they apply before the
// first song), answers the double-click "播放音乐", adds play actions to the tray menu, offers
// the desktop media interface, and stores what the user changes in the options.
#pragma once

#include "play_queue.h"

#include <QObject>
#include <QString>

#include <memory>

namespace velmora::app {
class MainWindow;
}

namespace velmora::player {
class TAudioObject;
}

namespace velmora::play {

class TEqualizerDialog;
class TLyricLookups;
class TLyricPanel;
class TMprisService;
class TPlayActions;
class TPlayBar;
class TPlayControl;
class TSongListQueue;

class TWindowPlayback : public QObject {
    Q_OBJECT
  public:
    explicit TWindowPlayback(app::MainWindow& window);
    ~TWindowPlayback() override;

    // The output for this run only (`larvessa --sink`), over the option AudioSink.
    void setSinkOverride(const QString& description);

    TPlayControl& control() { return *control_; }
    player::TAudioObject& player() { return *player_; }
    TPlayBar* bar() const { return bar_; }
    TLyricPanel* lyricPanel() const { return panel_; }
    TEqualizerDialog* equalizer() const { return equalizer_; }
    TLyricLookups& lyrics() { return *lyrics_; }
    TMprisService& mpris() { return *mpris_; }
    TPlayActions& actions() { return *actions_; }

  private:
    void applyOptions();
    void shutDown();
    // The first download of lyrics asks "是否允许从网上下载歌词？" once; the answer is kept.
    void askToDownload(const PlayEntry& entry, std::int32_t lengthMs);

    app::MainWindow& window_;
    std::unique_ptr<player::TAudioObject> player_;
    std::unique_ptr<TLyricLookups> lyrics_;
    std::unique_ptr<TSongListQueue> queue_;
    std::unique_ptr<TPlayControl> control_;
    TPlayBar* bar_ = nullptr;
    TLyricPanel* panel_ = nullptr;
    TEqualizerDialog* equalizer_ = nullptr;
    std::unique_ptr<TMprisService> mpris_;
    TPlayActions* actions_ = nullptr;
    QString sinkOverride_;
    bool asking_ = false;
};

// Installs playing into the window (one per window; owned by it).
TWindowPlayback* installPlayback(app::MainWindow& window);
// The window's playing part; null when none was installed.
TWindowPlayback* playbackOf(app::MainWindow& window);

} // namespace velmora::play
