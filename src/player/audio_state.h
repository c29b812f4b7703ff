// Player state codes shared by the audio engine, decoder plug-ins and everything that shows them.
#pragma once

#include <QString>

namespace velmora::player {

enum TAudioState : int {
    asStopped = 1001,
    asPlaying = 1002,
    asPaused = 1003,
    asFinished = 1004,
};

// The play status text the user sees for a state ("停止", "正在播放", "暂停", "播放结束"); empty
// for any other value.
QString stateText(int state);

// True for names the player opens as internet streams: "http://" or "ftp://" in any letter case.
bool isInternetName(const QString& name);

} // namespace velmora::player
