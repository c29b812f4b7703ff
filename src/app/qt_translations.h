// Qt's own texts (the buttons of message boxes, the file chooser, the context menus of edit
// fields) in the language of the interface: Chinese, Traditional where the user's locale is.
#pragma once

#include <QLocale>

class QCoreApplication;

namespace velmora::app {

// The locale Qt's catalogues are chosen for: zh_TW for a Traditional Chinese locale (Taiwan,
// Hong Kong, Macao), else zh_CN.
QLocale interfaceLocale(const QLocale& system = QLocale::system());

// Loads Qt's catalogues (Debian's qt6-translations-l10n) into the application; false when they
// are not installed (Qt then speaks English, and the rest of the program is unchanged).
bool installQtTranslations(QCoreApplication& app, const QLocale& locale = interfaceLocale());

} // namespace velmora::app
