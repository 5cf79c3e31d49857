#include "platform/Settings.h"

#include <QSettings>

namespace velomin::platform {
namespace {

// Under the user's configuration directory (XDG_CONFIG_HOME), so a test run
// gets its own store by pointing that variable elsewhere.
QSettings store() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("kestoval"),
                     QStringLiteral("kestoval"));
}

QString path(const QString& section, const QString& key) {
    return section + QLatin1Char('/') + key;
}

}  // namespace

QString GetSetting(const QString& section, const QString& key, const QString& defaultValue) {
    return store().value(path(section, key), defaultValue).toString();
}

void SaveSetting(const QString& section, const QString& key, const QString& value) {
    QSettings s = store();
    s.setValue(path(section, key), value);
    s.sync();
}

}  // namespace velomin::platform
