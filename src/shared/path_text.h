// File names are bytes. Where a name has to travel as UTF-16 text (Qt strings, arguments parsed
// by Qt), each byte that is not part of valid UTF-8 becomes U+DC80 + byte, an unpaired low
// surrogate that decoded text never holds, so the exact bytes come back. `qt_path.h` has the
// same for QString.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

std::u16string pathToText(std::string_view bytes);
std::string pathFromText(std::u16string_view text);

// Lower-case hexadecimal of the bytes, and back (nothing for odd lengths or other characters).
std::string toHex(std::string_view bytes);
std::optional<std::string> fromHex(std::string_view hex);

} // namespace velmora
