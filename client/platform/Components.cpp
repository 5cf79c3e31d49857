/*
 * Lists the run-time pieces the start-up check looks for and decides whether each one is present.
 * runtimeComponents takes the engine helper's folder and name, the resource folder and the locale
 * folder from environment variables, falling back to Qt's own library locations. ComponentPresent
 * then tests each entry either by its probe or by looking for an ordinary, visible file at the
 * joined path.
 */
#include "platform/Components.h"

#include "platform/CodePage.h"

#include <QFileInfo>
#include <QLibraryInfo>

namespace velomin::platform {

QString ComponentPath(const QString& dir, const QString& name) {
    QString path = dir + QLatin1Char('/') + name;
    while (path.contains(QLatin1String("//"))) path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}

bool ComponentFilePresent(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile() && !info.isHidden();
}

bool ComponentPresent(const Component& c) {
    // A probe replaces the file test entirely; dir and name then only label the entry, as for the
    // converter entry whose dir is empty.
    if (c.probe) return c.probe();
    return ComponentFilePresent(ComponentPath(c.dir, c.name));
}

std::optional<QList<Component>> runtimeComponents() {
    const QString exec = qEnvironmentVariable("QTWEBENGINE_PROCESS_PATH");
    const QString execDir = exec.isEmpty() ? QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath)
                                           : QFileInfo(exec).absolutePath();
    const QString execName = exec.isEmpty() ? QStringLiteral("QtWebEngineProcess") : QFileInfo(exec).fileName();
    const QString resources = qEnvironmentVariable("QTWEBENGINE_RESOURCES_PATH",
                                                   QLibraryInfo::path(QLibraryInfo::DataPath) +
                                                       QStringLiteral("/resources"));
    const QString locales = qEnvironmentVariable("QTWEBENGINE_LOCALES_PATH",
                                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                                                     QStringLiteral("/qtwebengine_locales"));
    // With any location empty every file test would look in the wrong place, so the whole list is
    // given up rather than reporting false absences.
    if (execDir.isEmpty() || resources.isEmpty() || locales.isEmpty()) return std::nullopt;
    return QList<Component>{
        {execDir, execName, {}},
        {resources, QStringLiteral("qtwebengine_resources.pak"), {}},
        {resources, QStringLiteral("qtwebengine_resources_100p.pak"), {}},
        {locales, QStringLiteral("zh-CN.pak"), {}},
        {QString(), QStringLiteral("GBK converter"), [] { return ansiConverterAvailable(); }},
    };
}

}  // namespace velomin::platform
