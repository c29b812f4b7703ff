/*
 * Drives playback of the song list through the audio object. Play, PlaySelected, Next and Previous
 * either fix a new play order from the queue with startFromList or step within the order already
 * fixed, and startFrom walks that order, opening entries through openEntry until one starts or a
 * pass ends. Once the player reports an open, AudioOpened starts the 20 ms timer, and each
 * Timer_PlayTimer tick reads state, position and length into setters that emit only on change. A
 * finished or unexpectedly stopped file goes to fileEnded, which under continuous play calls Next,
 * while expectPlaying_ tells a user's stop from a stop under the window.
 */
#include "play_control.h"

#include "entry_path.h"
#include "output_sink.h"

#include "player/audio_state.h"
#include "shared/utils.h"

#include <algorithm>

namespace velmora::play {

using player::asFinished;
using player::asPaused;
using player::asPlaying;
using player::asStopped;

// OnOpen is set here and cleared in the destructor, so the player keeps no callback into a
// destroyed control; state_ and status_ start from the player's current state, so the first
// refreshStatus emits only on a real change.
TPlayControl::TPlayControl(player::TAudioObject& player, TLyricLookups& lyrics, QObject* parent)
    : QObject(parent), player_(player), lyrics_(lyrics) {
    timer_.setInterval(kPlayTimerMs);
    connect(&timer_, &QTimer::timeout, this, &TPlayControl::Timer_PlayTimer);
    connect(&lyrics_, &TLyricLookups::statusChanged, this, &TPlayControl::setLyric);
    player_.OnOpen = [this](player::TAudioObject*, const QString&) { AudioOpened(); };
    time_ = QString::fromStdString(getTimeStringFromMillisecond(0));
    state_ = player_.GetState();
    status_ = player::stateText(state_);
}

TPlayControl::~TPlayControl() {
    player_.OnOpen = nullptr;
}

QString TPlayControl::playingInfo(const PlayEntry& entry) {
    QString text = entry.Title.trimmed();
    const QString artist = entry.Artist.trimmed();
    if (!artist.isEmpty()) text += '(' + artist + ')';
    return text;
}

// Compares by FullName only, so any row naming the same file counts as the playing one; an empty
// selection stands for row 0, as in Play.
bool TPlayControl::IsPlayingSelected() const {
    if (!hasPlaying_ || !queue_ || queue_->rowCount() <= 0) return false;
    const int row = queue_->selectedRow();
    return queue_->entry(row >= 0 ? row : 0).FullName == playing_.FullName;
}

// A paused file resumes at its position; otherwise a selection outside the list, such as -1,
// becomes row 0 and is selected so the user sees what starts.
void TPlayControl::Play() {
    if (player_.GetState() == asPaused) {
        player_.Resume();
        expectPlaying_ = true;
        timer_.start();
        refreshStatus();
        return;
    }
    // An empty list has nothing to play; what plays goes on.
    if (!queue_ || queue_->rowCount() <= 0) return;
    int row = queue_->selectedRow();
    if (row < 0 || row >= queue_->rowCount()) {
        row = 0;
        queue_->selectOnly(row);
    }
    failures_ = 0;
    startFromList(row);
}

// Unlike Play, the row is always made the only selection, and a paused file resumes only when it
// is the selected one; any other selection restarts from that row.
void TPlayControl::PlaySelected() {
    if (player_.GetState() == asPaused && IsPlayingSelected()) {
        Play();
        return;
    }
    if (!queue_ || queue_->rowCount() <= 0) return;
    const int row = queue_->selectedRow() >= 0 ? queue_->selectedRow() : 0;
    queue_->selectOnly(row);
    failures_ = 0;
    startFromList(row);
}

void TPlayControl::Pause() {
    // Pausing when nothing plays would leave a paused state with no file behind it.
    if (player_.GetState() != asPlaying) return;
    player_.Pause();
    refreshStatus();
}

void TPlayControl::PlayPause() {
    if (player_.GetState() == asPlaying) {
        Pause();
    } else {
        Play();
    }
}

void TPlayControl::Stop() {
    expectPlaying_ = false;
    player_.Stop();
    stopTimer();
}

// Only the sign of delta counts. With 5 entries and orderRow_ 4, +1 gives 5, which wraps to 0
// under repeat and is -1 otherwise; from row 0, -1 gives 4 or -1. The caller must have checked
// that order_ is set.
int TPlayControl::stepFromPlaying(int delta) const {
    const int count = order_->count();
    const int row = orderRow_ + (delta > 0 ? 1 : -1);
    if (row >= count) return repeat_ ? 0 : -1;
    if (row < 0) return repeat_ ? count - 1 : -1;
    return row;
}

// Steps within the order fixed at the last start, not the list as shown now, so re-sorting the
// list does not change what Next picks.
void TPlayControl::Next() {
    // Nothing started yet: Next starts the list as Play does.
    if (!order_ || order_->count() <= 0 || orderRow_ < 0) {
        if (!queue_ || queue_->rowCount() <= 0) return;
        failures_ = 0;
        startFromList(std::max(0, queue_->selectedRow()));
        return;
    }
    const int row = stepFromPlaying(+1);
    if (row < 0) return; // the last entry without repeat: what plays goes on
    failures_ = 0;
    // Also when paused: Next means the next song, not the paused one again.
    startFrom(row);
}

void TPlayControl::Previous() {
    if (!order_ || order_->count() <= 0 || orderRow_ < 0) {
        if (!queue_ || queue_->rowCount() <= 0) return;
        failures_ = 0;
        startFromList(std::max(0, queue_->selectedRow()));
        return;
    }
    const int row = stepFromPlaying(-1);
    if (row < 0) return;
    failures_ = 0;
    startFrom(row);
}

// With length_ 180000, a request of 200000 becomes 180000 and -5 becomes 0. Position and time are
// set at once instead of on the next tick.
void TPlayControl::Seek(std::int32_t ms) {
    const int state = player_.GetState();
    if (state != asPlaying && state != asPaused) return;
    // An unknown length (0) does not hold the seek at the start.
    ms = std::max(ms, 0);
    if (length_ > 0) ms = std::min(ms, length_);
    player_.SetPosition(ms);
    setPosition(ms);
    setTime(QString::fromStdString(getTimeStringFromMillisecond(ms)));
    emit seeked(ms);
}

// Every start chosen by the user takes a fresh order, whose row numbers match the list's rows at
// this moment.
void TPlayControl::startFromList(int row) {
    order_ = queue_->fixOrder();
    startFrom(row);
}

// Stop first clears the timer and expectPlaying_ before the new open. Each tried entry is
// announced even if it then fails. Without repeat the walk ends at the last row: starting at row 3
// of 5 tries rows 3 and 4 only.
void TPlayControl::startFrom(int row) {
    Stop();
    const int count = order_ ? order_->count() : 0;
    for (int tried = 0; tried < count; ++tried) {
        const PlayEntry entry = order_->entry(row);
        playing_ = entry;
        orderRow_ = row;
        hasPlaying_ = true;
        ShowPlayingInfo(entry);
        emit playingChanged();
        bool skip = false;
        const QString why = openEntry(entry, skip);
        if (why.isEmpty()) {
            expectPlaying_ = true;
            StartLyricLookup(entry);
            refreshStatus();
            return;
        }
        if (!skip) break;
        // Move on as Next does, once round the list at most.
        if (++row >= count) {
            if (!repeat_) break;
            row = 0;
        }
    }
    expectPlaying_ = false;
    stopTimer();
}

// Unsupported formats always move on; a missing local file or a failed open moves on only under
// continuous play. A stream name skips the file check. With the decoder in use, playing or
// finished counts as success whatever LastError says; otherwise LastError must also be empty.
QString TPlayControl::openEntry(const PlayEntry& entry, bool& skip) {
    // Byte-exact, so a name that is not UTF-8 (GBK, Big5) still names the file.
    const QString name = entryPath(entry);
    const bool stream = player::isInternetName(name);
    auto fail = [&](const QString& why, bool moveOn) {
        writeLog(3, entry.FullName.toStdString() + ":" + why.toStdString());
        skip = moveOn;
        return why;
    };
    if (!player_.IsSupported(name))
        return fail(QStringLiteral("not a format the player can play"), true);
    if (!stream && !isRegularFile(name)) return fail(QStringLiteral("no such file"), continuous_);
    player_.Open(name);
    const int state = player_.GetState();
    const bool started = state == asPlaying || state == asFinished;
    if (player_.UsingDecoder()) {
        return started ? QString()
                       : fail(QStringLiteral("the decoder cannot play it"), continuous_);
    }
    if (started && player_.LastError().isEmpty()) return {};
    const QString why = player_.LastError().isEmpty() ? QStringLiteral("it cannot be decoded")
                                                      : player_.LastError();
    // A sink that cannot be made fails every song alike: tell the user once and stop there.
    if (const QString sinkError = outputSinkError(player_.OutputSink()); !sinkError.isEmpty()) {
        writeLog(3, ("AudioSink " + player_.OutputSink() + ":" + sinkError).toStdString());
        emit outputFailed(
            QStringLiteral("无法使用音频输出“%1”：%2").arg(player_.OutputSink(), sinkError));
        skip = false;
        return sinkError;
    }
    // The engine has logged why the pipeline failed.
    skip = continuous_;
    return why;
}

// Runs from the player's OnOpen callback: position and time go back to zero and the timer starts.
void TPlayControl::AudioOpened() {
    setLength(player_.GetLength());
    setPosition(0);
    setTime(QString::fromStdString(getTimeStringFromMillisecond(0)));
    timer_.start();
}

void TPlayControl::ShowPlayingInfo(const PlayEntry& entry) {
    const QString text = playingInfo(entry);
    if (text == info_) return;
    info_ = text;
    emit infoChanged(info_);
}

// Stream names get no lyric lookup; the length passed is read from the player right after the
// open.
void TPlayControl::StartLyricLookup(const PlayEntry& entry) {
    if (player::isInternetName(entryPath(entry))) return;
    lyrics_.start(entry, player_.GetLength());
}

// refreshStatus runs before the position setters, so stateChanged comes ahead of the tick's
// position signals.
void TPlayControl::Timer_PlayTimer() {
    const int state = player_.GetState();
    switch (state) {
    case asPlaying: {
        refreshStatus();
        const std::int32_t pos = player_.GetPosition();
        setLength(player_.GetLength());
        setTime(QString::fromStdString(getTimeStringFromMillisecond(pos)));
        setPosition(pos);
        if (lyrics_.reader().HasLines()) setLyric(lyrics_.reader().LineAt(pos));
        break;
    }
    case asPaused:
        refreshStatus();
        break;
    case asFinished:
        setStatus(player::stateText(asFinished));
        fileEnded(false);
        break;
    case asStopped:
        // Stopped under the window: a decoding error, or the file went away.
        fileEnded(expectPlaying_);
        break;
    default:
        break;
    }
}

// expectPlaying_ is read before it is cleared: a user's Stop has already cleared it, so only an
// end under the window moves on. With 4 entries, the fourth failure in a row returns without Next.
// Next zeroes failures_, so the count is saved and put back around it.
void TPlayControl::fileEnded(bool failed) {
    const bool moveOn = expectPlaying_ && continuous_;
    expectPlaying_ = false;
    player_.Stop();
    stopTimer();
    if (!moveOn) return;
    // A list of files that all fail while playing stops after one pass.
    failures_ = failed ? failures_ + 1 : 0;
    if (failed && order_ && failures_ >= order_->count()) return;
    const int saved = failures_;
    Next();
    failures_ = saved;
}

void TPlayControl::stopTimer() {
    timer_.stop();
    refreshStatus();
}

// An empty text from stateText leaves the shown status as it is.
void TPlayControl::refreshStatus() {
    const int state = player_.GetState();
    if (state != state_) {
        state_ = state;
        emit stateChanged(state);
    }
    const QString text = player::stateText(state);
    if (!text.isEmpty()) setStatus(text);
}

// This setter and the ones below emit only on a change, so the 20 ms tick sends nothing for equal
// values.
void TPlayControl::setStatus(const QString& text) {
    if (text == status_) return;
    status_ = text;
    emit statusChanged(text);
}

void TPlayControl::setTime(const QString& text) {
    if (text == time_) return;
    time_ = text;
    emit timeChanged(text);
}

void TPlayControl::setPosition(std::int32_t ms) {
    if (ms == position_) return;
    position_ = ms;
    emit positionChanged(ms);
}

void TPlayControl::setLength(std::int32_t ms) {
    if (ms == length_) return;
    length_ = ms;
    emit lengthChanged(ms);
}

void TPlayControl::setLyric(const QString& text) {
    if (text == lyric_) return;
    lyric_ = text;
    emit lyricTextChanged(text);
}

} // namespace velmora::play
