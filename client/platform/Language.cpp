/*
 * Sets the browser engine's language through its Chromium flags variable and installs Qt's Chinese
 * catalogs as translators of the application.
 */
#include "platform/Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace velomin::platform {

void useChineseBrowserEngine() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // A language already given wins; otherwise the flag is appended, so "--disable-gpu" becomes
    // "--disable-gpu --lang=zh-CN".
    if (flags.contains("--lang=")) return;
    if (!flags.isEmpty()) flags += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + "--lang=" + kBrowserLanguage);
}

bool installChineseTranslations() {
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool all = true;
    for (const char* catalog : {"qtbase_zh_CN", "qtwebengine_zh_CN"}) {
        // Owned by the application: translators must outlive every window.
        auto* translator = new QTranslator(QCoreApplication::instance());
        // A catalog that fails to load or install is deleted and makes the result false, but the
        // next one is still tried.
        if (translator->load(QLatin1String(catalog), dir) && QCoreApplication::installTranslator(translator)) continue;
        delete translator;
        all = false;
    }
    return all;
}

}  // namespace velomin::platform
