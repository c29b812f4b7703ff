// "撤销上次操作" in the operations menu: reverts the newest operation of the undo journal
// (renames, moves, organizing, tag writes, conversions, and the window's moves, copies, transfers
// and deletions to the trash) and reports what it could not undo.
#pragma once

namespace velmora::app {

class MainWindow;

void installUndoAction(MainWindow& window);
// What the menu item does: asks, then reverts on a thread of its own (a progress dialog with
// "取消"; what was not reached stays undoable), reports and lists the songs again.
void undoLastOperation(MainWindow& window);

} // namespace velmora::app
