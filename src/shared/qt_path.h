// The byte-exact file name conversions of path_text.h for QString (header only, so the shared
// library stays free of Qt). Use these, never QFile::encodeName/decodeName or toStdString, for
// a name that goes back to the file system.
#pragma once

#include "shared/path_text.h"

#include <QDir>
#include <QString>

#include <sys/stat.h>

#include <filesystem>

namespace velmora {

inline QString pathQString(std::string_view bytes) {
    const std::u16string t = pathToText(bytes);
    return QString::fromUtf16(t.data(), static_cast<qsizetype>(t.size()));
}

inline std::string pathBytes(const QString& text) {
    return pathFromText(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                            static_cast<std::size_t>(text.size())));
}

// File tests by the exact bytes (QFileInfo would lose bytes that are not UTF-8).
inline bool isRegularFile(const QString& name) {
    struct stat st {};
    return ::stat(pathBytes(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
inline bool isDirectory(const QString& name) {
    struct stat st {};
    return ::stat(pathBytes(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
inline bool pathExists(const QString& name) {
    struct stat st {};
    return ::stat(pathBytes(name).c_str(), &st) == 0;
}
// The absolute form of a name, by text alone.
inline QString absolutePath(const QString& name) {
    if (name.startsWith(u'/')) return QDir::cleanPath(name);
    return QDir::cleanPath(pathQString(std::filesystem::current_path().string()) + u'/' + name);
}

} // namespace velmora
