#include "shown_name.h"

#include "codepage.h"

namespace velmora {

std::string shownNameText(std::string_view bytes, int codePage) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string text = decodeLegacy(bytes, codePage);
    // A converter that cannot be opened: the bytes ICU reads as UTF-8, the rest U+FFFD.
    return text.empty() ? decodeLegacy(bytes, kCodePageUtf8) : text;
}

} // namespace velmora
