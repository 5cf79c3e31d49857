/*
 * Checks web addresses and hands the accepted ones to the installed openUrl service.
 */
#include "platform/Shell.h"

#include "platform/Services.h"

#include <QDesktopServices>

namespace velomin::platform {

std::optional<QUrl> ValidWebAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

bool OpenWebAddress(const QString& address) {
    const auto url = ValidWebAddress(address);
    // A refused address never reaches the service.
    return url && services().openUrl(*url);
}

bool openWithDesktop(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

}  // namespace velomin::platform
