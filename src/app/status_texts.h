// The texts of the status bar: what a run did, what the view shows, what is selected.
#pragma once

#include <QString>

#include <cstdint>

namespace velmora::app {

inline const QString kNothingFoundText = QStringLiteral("没有找到符合条件的音乐");

// "1,234": thousands separated as the texts are written, whatever the user's locale.
QString countText(std::int64_t n);
// "3 天 4 小时", "4 小时 12 分钟", "12 分钟 5 秒", "5 秒".
QString durationText(std::int64_t ms);
// "添加 2,411 首，跳过 3 个，失败 1 个（详见日志）" (the failures only when there are some).
QString runCountsText(int added, int skipped, int failed);
// "共 1,234 首，3 天 4 小时"; without the length when it is unknown (negative).
QString viewSummaryText(int songs, std::int64_t totalMs);
// "已选 12 首"; empty for no selection.
QString selectionText(int count);

} // namespace velmora::app
