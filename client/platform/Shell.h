// Hands a web address to the desktop's default handler: one argument, never
// a command line, and only http or https.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace velomin::platform {

// The address as a URL when it is a valid http or https address with a host.
std::optional<QUrl> ValidWebAddress(const QString& address);

// False when the address is refused or no handler took it.
bool OpenWebAddress(const QString& address);

// The real backend.
bool openWithDesktop(const QUrl& url);

}  // namespace velomin::platform
