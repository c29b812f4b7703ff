// Text rules shared by the SQL side and the in-memory side of the core, so that both compare,
// trim and read identifiers alike.
#pragma once

#include "shared/ascii.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::text {

// A database identifier: optional blanks around decimal digits (an optional sign), within 64
// bits. Anything else is not an identifier.
std::optional<std::int64_t> parseId(std::string_view s);

// ASCII letters folded (shared/ascii.h), other bytes compared as they are: the rule of SQLite's
// NOCASE collation and of its LIKE operator.
bool containsNoCase(std::string_view haystack, std::string_view needle);

// The pattern of a LIKE ... ESCAPE '\' that finds `s` as a part, with %, _ and \ taken literally.
std::string likeContains(std::string_view s);

} // namespace velmora::text
