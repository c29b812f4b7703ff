/*
 * Chooses a Chinese locale from the system one and loads Qt's "qt" catalogue for it from Qt's
 * translations folder, installing it on the application.
 */
#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace velmora::app {

QLocale interfaceLocale(const QLocale& system) {
    // Traditional when the script says so or the territory is Taiwan, Hong Kong or Macao; any
    // other locale, even English, gets zh_CN.
    const bool traditional =
        system.language() == QLocale::Chinese &&
        (system.script() == QLocale::TraditionalChineseScript ||
         system.territory() == QLocale::Taiwan || system.territory() == QLocale::HongKong ||
         system.territory() == QLocale::Macao);
    return traditional
               ? QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan)
               : QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
}

bool installQtTranslations(QCoreApplication& app, const QLocale& locale) {
    auto* translator = new QTranslator(&app);
    // "qt_zh_CN" brings qtbase and the other modules' catalogues with it.
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Deleted on failure so no unused translator stays parented to the application; on success
        // the application owns it.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace velmora::app
