// Per-user string settings of application "kestoval", by section and key.
#pragma once

#include <QString>

namespace velomin::platform {

QString GetSetting(const QString& section, const QString& key, const QString& defaultValue = QString());
void SaveSetting(const QString& section, const QString& key, const QString& value);

}  // namespace velomin::platform
