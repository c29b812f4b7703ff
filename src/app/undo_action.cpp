#include "undo_action.h"

#include "main_window.h"

#include "core/journaled_change.h"
#include "shared/legacy_code_page.h"

#include <QAction>

namespace velmora::app {
namespace {

QString kindText(JournalKind kind) {
    switch (kind) {
    case JournalKind::Rename:
        return QStringLiteral("重命名");
    case JournalKind::Move:
        return QStringLiteral("移动");
    case JournalKind::Organize:
        return QStringLiteral("整理");
    case JournalKind::Tags:
        return QStringLiteral("修改标签");
    case JournalKind::Convert:
        return QStringLiteral("标签内码转换");
    }
    return {};
}

} // namespace

void installUndoAction(MainWindow& window) {
    QAction* action = window.menuAction("MI_Oper_Undo");
    if (!action) return;
    QObject::connect(action, &QAction::triggered, &window,
                     [&window] { undoLastOperation(window); });
}

void undoLastOperation(MainWindow& window) {
    Database& db = window.database();
    reconcileInterruptedMoves(db); // moves of a killed run are undone too
    const auto last = lastUndoableOperation(db);
    const auto op = last ? journalOperation(db, *last) : std::nullopt;
    if (!op) {
        window.messages().information(&window, QStringLiteral("没有可以撤销的操作"));
        return;
    }
    const QString question = QStringLiteral("撤销上次操作（%1，%2 首歌曲，%3）？")
                                 .arg(kindText(op->kind))
                                 .arg(op->songs)
                                 .arg(QString::fromStdString(op->time));
    if (window.messages().confirm(&window, question) != 0) return;
    const UndoReport r = undoOperation(db, op->id, legacyCodePage());
    window.refillList();
    if (!r.error.empty()) {
        window.messages().error(&window, QString::fromStdString(r.error));
        return;
    }
    QString text = QStringLiteral("撤销完成：还原 %1，跳过 %2，失败 %3")
                       .arg(r.undone)
                       .arg(r.skipped)
                       .arg(r.failed);
    for (const UndoSong& s : r.songs)
        if (s.result != "undone")
            text += QStringLiteral("\n%1：%2")
                        .arg(QString::fromStdString(s.from), QString::fromStdString(s.reason));
    if (r.skipped + r.failed > 0)
        window.messages().error(&window, text);
    else
        window.messages().information(&window, text);
}

} // namespace velmora::app
