// The play control of the main window: play, pause, stop, next and previous over the song list,
// seeking, the play modes, and the 20 ms play timer that keeps the status, time, progress and
// lyric line current. It shows nothing itself: it reports each value when it changes, and the
// play bar and lyric panel show them.
#pragma once

#include "lyric_lookups.h"
#include "play_queue.h"

#include "player/audio_object.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>

namespace velmora::play {

inline constexpr int kPlayTimerMs = 20;

class TPlayControl : public QObject {
    Q_OBJECT
  public:
    TPlayControl(player::TAudioObject& player, TLyricLookups& lyrics, QObject* parent = nullptr);
    ~TPlayControl() override;

    // The song list; may be null (then Play, Next and Previous do nothing).
    void setQueue(TPlayQueue* queue) { queue_ = queue; }
    TPlayQueue* queue() const { return queue_; }

    // "连续播放": the next entry starts when a file ends. "全部循环": Next and Previous wrap.
    void setContinuous(bool on) { continuous_ = on; }
    bool continuous() const { return continuous_; }
    void setRepeat(bool on) { repeat_ = on; }
    bool repeat() const { return repeat_; }

    player::TAudioObject& player() { return player_; }

    // The play order fixed when the user last started a song, and the started entry's row in
    // it (-1 when nothing was started).
    const TPlayOrder* order() const { return order_.get(); }
    int orderRow() const { return orderRow_; }
    // The entry last started, and whether there is one.
    const PlayEntry& PlayingFile() const { return playing_; }
    bool HasPlayingFile() const { return hasPlaying_; }
    // The selected entry (the first when none is selected) is the started file.
    bool IsPlayingSelected() const;

    QString statusText() const { return status_; }
    QString infoText() const { return info_; }
    QString timeText() const { return time_; }
    QString lyricText() const { return lyric_; }
    std::int32_t position() const { return position_; }
    std::int32_t length() const { return length_; }
    bool timerActive() const { return timer_.isActive(); }

    // "title(artist)" of an entry, the artist and brackets left out when it has none.
    static QString playingInfo(const PlayEntry& entry);

  public slots:
    // Resumes a paused file; otherwise starts the selected entry (the first one when none is).
    void Play();
    // A double-click on a song: it starts, unless it is the paused one, which resumes.
    void PlaySelected();
    void Pause();
    void PlayPause();
    void Stop();
    void Next();
    void Previous();
    void Seek(std::int32_t ms);
    // One play-timer tick (run by the timer; public for the desktop media interface's refresh).
    void Timer_PlayTimer();

  signals:
    void statusChanged(const QString& text);
    void infoChanged(const QString& text);
    void timeChanged(const QString& text);
    void positionChanged(std::int32_t ms);
    void lengthChanged(std::int32_t ms);
    void lyricTextChanged(const QString& text);
    // The player's state code changed (asStopped, asPlaying, ...).
    void stateChanged(int state);
    // A new entry was started.
    void playingChanged();
    void seeked(std::int32_t ms);
    // The audio output cannot be used; `message` is for the user.
    void outputFailed(const QString& message);

  private:
    void AudioOpened();
    void ShowPlayingInfo(const PlayEntry& entry);
    void StartLyricLookup(const PlayEntry& entry);
    // Fixes the play order to the list as shown and starts its `row` (the user's start).
    void startFromList(int row);
    // Starts `row` of the play order, moving on over entries that cannot be played: at most one
    // pass over the order.
    void startFrom(int row);
    // Why `entry` did not start; empty when it plays. `skip`: try the next entry.
    QString openEntry(const PlayEntry& entry, bool& skip);
    // The entry after (or before) the started one as Next (Previous) chooses it; -1 for none.
    int stepFromPlaying(int delta) const;
    void fileEnded(bool failed);
    void stopTimer();
    void refreshStatus();
    void setStatus(const QString& text);
    void setTime(const QString& text);
    void setPosition(std::int32_t ms);
    void setLength(std::int32_t ms);
    void setLyric(const QString& text);

    player::TAudioObject& player_;
    TLyricLookups& lyrics_;
    TPlayQueue* queue_ = nullptr;
    QTimer timer_;
    bool continuous_ = false;
    bool repeat_ = false;
    std::shared_ptr<const TPlayOrder> order_;
    int orderRow_ = -1;
    PlayEntry playing_;
    bool hasPlaying_ = false;
    // A file was started and has not been stopped by the user or reached its end.
    bool expectPlaying_ = false;
    // Files in a row that stopped with an error while continuous play moved on.
    int failures_ = 0;
    int state_ = player::asStopped;
    QString status_;
    QString info_;
    QString time_;
    QString lyric_;
    std::int32_t position_ = 0;
    std::int32_t length_ = 0;
};

} // namespace velmora::play
