/*
 * Maps the player's state codes to the status text shown to the user, and tells internet stream
 * names from file names by their scheme prefix.
 */
#include "audio_state.h"

namespace velmora::player {

QString stateText(int state) {
    switch (state) {
    case asStopped:
        return QStringLiteral("停止");
    case asPlaying:
        return QStringLiteral("正在播放");
    case asPaused:
        return QStringLiteral("暂停");
    case asFinished:
        return QStringLiteral("播放结束");
    default:
        return {};
    }
}

bool isInternetName(const QString& name) {
    return name.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive);
}

} // namespace velmora::player
