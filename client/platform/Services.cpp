/*
 * Builds the real backends and keeps one installed set, made on the first call to services(), that
 * tests may replace.
 */
#include "platform/Services.h"

#include "platform/BrowserPane.h"
#include "platform/Shell.h"
#include "platform/Wait.h"

#include <QCoreApplication>

namespace velomin::platform {

Services realServices() {
    Services s;
    s.showMessage = &showMessageBox;
    s.createHttp = &createCurlHttpObject;
    s.createBrowser = &createWebEnginePane;
    s.openUrl = &openWithDesktop;
    s.now = [] { return QDateTime::currentDateTime(); };
    s.components = &runtimeComponents;
    s.quit = [] { QCoreApplication::quit(); };
    s.beginWait = &beginWaitCursor;
    s.endWait = &endWaitCursor;
    return s;
}

Services& services() {
    // Initialised once; assigning to the returned reference changes the backends for every later
    // caller.
    static Services s = realServices();
    return s;
}

}  // namespace velomin::platform
