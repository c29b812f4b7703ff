/*
 * Makes the tray's play/pause, next and previous actions and connects each one to its TPlayControl
 * slot. The play/pause text is worked out again on every state change.
 */
#include "play_actions.h"

#include "play_control.h"

#include "player/audio_state.h"

#include <QAction>
#include <QMenu>

namespace velmora::play {

TPlayActions::TPlayActions(TPlayControl& control, QObject* parent)
    : QObject(parent), control_(control) {
    // This action is created without text, because refresh, called at the end of the constructor,
    // sets it.
    playPause_ = new QAction(this);
    playPause_->setObjectName(QStringLiteral("MI_Tray_PlayPause"));
    next_ = new QAction(QStringLiteral("下一首"), this);
    next_->setObjectName(QStringLiteral("MI_Tray_Next"));
    previous_ = new QAction(QStringLiteral("上一首"), this);
    previous_->setObjectName(QStringLiteral("MI_Tray_Prev"));
    connect(playPause_, &QAction::triggered, &control_, &TPlayControl::PlayPause);
    connect(next_, &QAction::triggered, &control_, &TPlayControl::Next);
    connect(previous_, &QAction::triggered, &control_, &TPlayControl::Previous);
    connect(&control_, &TPlayControl::stateChanged, this, &TPlayActions::refresh);
    // The first refresh makes the text match the state at construction.
    refresh();
}

void TPlayActions::addTo(QMenu* menu) const {
    menu->addAction(playPause_);
    menu->addAction(next_);
    menu->addAction(previous_);
}

void TPlayActions::refresh() {
    // While playing, the action reads 暂停 because a click would pause; in any other state it reads
    // 播放.
    playPause_->setText(control_.player().GetState() == player::asPlaying ? QStringLiteral("暂停")
                                                                          : QStringLiteral("播放"));
}

} // namespace velmora::play
