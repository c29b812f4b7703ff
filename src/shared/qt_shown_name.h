// shownNameText for QString, in the process's legacy code page (header only, so the shared
// library stays free of Qt). Never turn the result back into a name: use qt_path.h for that.
#pragma once

#include "shared/legacy_code_page.h"
#include "shared/shown_name.h"

#include <QString>

namespace velmora {

inline QString shownName(std::string_view bytes) {
    const std::string text = shownNameText(bytes, legacyCodePage());
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace velmora
