/*
 * Builds the Chinese status-bar texts: counts grouped by a fixed locale, durations cut to their
 * two largest units, and summaries made from both.
 */
#include "status_texts.h"

#include <QLocale>

#include <algorithm>

namespace velmora::app {

QString countText(std::int64_t n) {
    static const QLocale chinese(QLocale::Chinese, QLocale::China);
    return chinese.toString(static_cast<qlonglong>(n));
}

QString durationText(std::int64_t ms) {
    // Negative input counts as zero and milliseconds are cut to whole seconds; 90,061,000 ms gives
    // 90,061 s, that is 1 day, 1 hour, 1 minute and 1 second, shown as "1 天 1 小时".
    const std::int64_t seconds = std::max<std::int64_t>(0, ms) / 1000;
    const std::int64_t days = seconds / 86400, hours = seconds / 3600 % 24,
                       minutes = seconds / 60 % 60, secs = seconds % 60;
    if (days > 0) return QStringLiteral("%1 天 %2 小时").arg(countText(days)).arg(hours);
    if (hours > 0) return QStringLiteral("%1 小时 %2 分钟").arg(hours).arg(minutes);
    if (minutes > 0) return QStringLiteral("%1 分钟 %2 秒").arg(minutes).arg(secs);
    return QStringLiteral("%1 秒").arg(secs);
}

QString runCountsText(int added, int skipped, int failed) {
    QString text =
        QStringLiteral("添加 %1 首，跳过 %2 个").arg(countText(added), countText(skipped));
    if (failed > 0) text += QStringLiteral("，失败 %1 个（详见日志）").arg(countText(failed));
    return text;
}

QString viewSummaryText(int songs, std::int64_t totalMs) {
    QString text = QStringLiteral("共 %1 首").arg(countText(songs));
    // A negative total leaves the length out of the summary.
    if (totalMs >= 0) text += QStringLiteral("，") + durationText(totalMs);
    return text;
}

QString selectionText(int count) {
    return count > 0 ? QStringLiteral("已选 %1 首").arg(countText(count)) : QString();
}

} // namespace velmora::app
