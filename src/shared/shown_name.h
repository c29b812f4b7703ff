// The text a file or folder name is shown as. Names are bytes; most are UTF-8, but names
// written by older software on other systems are in a legacy code page (GBK, Big5, ...).
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// In UTF-8: the name itself when it is UTF-8, else its bytes decoded in the legacy code page,
// U+FFFD only for bytes that page does not map either. For showing and for matching what is
// shown; the bytes stay the name every operation uses.
std::string shownNameText(std::string_view bytes, int codePage);

} // namespace velmora
