// What the client loads at run time, for the start-up check: the browser
// engine's helper process, resources and Chinese locale, and the GBK
// converter.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace velomin::platform {

struct Component {
    QString dir;                        // where it is looked for
    QString name;                       // a file in dir
    std::function<bool()> probe;        // instead of the file test, when set
};

// dir + "/" + name, with doubled separators collapsed.
QString ComponentPath(const QString& dir, const QString& name);

// An ordinary file (a hidden one counts as missing).
bool ComponentFilePresent(const QString& path);

bool ComponentPresent(const Component& component);

// The real list; nothing when the locations cannot be found.
std::optional<QList<Component>> runtimeComponents();

}  // namespace velomin::platform
