/*
 * Decides whether a menu item is enabled from its integer tag. A negative tag whose decimal text
 * has four characters is split into a tree-node digit and a selection digit. The item is enabled
 * only when both conditions hold.
 */
#include "menu_enabling.h"

#include <string>

namespace velmora::app {

std::optional<bool> enabledByTag(int tag, const EnablingState& state) {
    const std::string text = std::to_string(tag);
    // Only tags from -999 to -100 pass this test. Just the third and fourth characters are read:
    // -113 gives "-113", so the node test is state.categoryNode and the row test is selectedRows
    // == 1.
    if (tag >= 0 || text.size() != 4) return std::nullopt;
    bool node = false;
    switch (text[2]) {
    case '0':
        node = true;
        break;
    case '1':
        node = state.categoryNode;
        break;
    case '2':
        node = state.favouritesNode;
        break;
    case '3':
        node = !state.categoryNode;
        break;
    case '4':
        node = !state.favouritesNode;
        break;
    default:
        node = false;
    }
    bool rows = false;
    switch (text[3]) {
    case '0':
        rows = true;
        break;
    case '1':
        rows = state.selectedRows >= 1;
        break;
    case '2':
        rows = state.selectedRows > 1;
        break;
    case '3':
        rows = state.selectedRows == 1;
        break;
    default:
        rows = false;
    }
    return node && rows;
}

} // namespace velmora::app
