// JSON text written directly, without Qt: the records of probe and list and the lines of
// browse, for both the quick commands of larvessa-cli and the full command set. Strings come
// out as QJsonDocument writes them (the short escapes \b \f \n \r \t, \u00xx for the other
// control characters), and each byte that is not part of valid UTF-8 becomes U+FFFD, as
// QString::fromUtf8 makes it, so that every command's output has one form.
#pragma once

#include "shared/media_types.h"

#include <string>
#include <string_view>

namespace velmora::cli {

// Appends `text` as a quoted JSON string.
void appendJsonString(std::string& out, std::string_view text);

// The record as one compact line of JSON (listing a large library spends its time here: going
// through QJsonObject costs several times more).
std::string jsonText(const TMediaInfo& m);

// A browse entry: {"<nameKey>":name,"ID":id}.
std::string jsonItem(const char* nameKey, const std::string& name, const std::string& id);

} // namespace velmora::cli
