// Menu enabling codes: a negative tag of four characters ("-1xy") enables its item only while
// the tree condition x and the selection condition y both hold.
//   x: 0 always, 1 a user category is selected, 2 the favourites node is selected, 3 the
//      selected node is not a user category, 4 it is not the favourites node, else never;
//   y: 0 always, 1 at least one row selected, 2 more than one, 3 exactly one, else never.
// Items with any other tag keep their state.
#pragma once

#include <optional>

namespace velmora::app {

struct EnablingState {
    bool categoryNode = false;   // the selected tree node is a user category
    bool favouritesNode = false; // the selected tree node is the favourites node
    int selectedRows = 0;
};

// Whether an item with `tag` is enabled in `state`; nothing when the tag is not an enabling code.
std::optional<bool> enabledByTag(int tag, const EnablingState& state);

// The property of a QAction that holds its enabling tag (an int).
inline constexpr const char* kTagProperty = "velmoraTag";

} // namespace velmora::app
