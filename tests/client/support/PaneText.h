// What a real browser pane shows, for tests that load pages in it.
#pragma once

#include "support/Controls.h"

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace velomin::test {

inline QString paneText(QWebEngineView& view) {
    QString out;
    bool done = false;
    view.page()->toPlainText([&](const QString& t) {
        out = t;
        done = true;
    });
    waitFor([&] { return done; }, 5000);
    return out;
}

inline bool paneShows(QWebEngineView& view, const QString& wanted, int ms = 30000) {
    return waitFor([&] { return paneText(view).contains(wanted); }, ms);
}

// Clicks the first link whose text is linkText, as a user would; page
// scripts may be off, the click runs in the program's own script world.
inline void clickLink(QWebEngineView& view, const QString& linkText) {
    view.page()->runJavaScript(
        QStringLiteral("Array.from(document.links).find(a => a.textContent == '%1').click()").arg(linkText),
        QWebEngineScript::ApplicationWorld);
}

}  // namespace velomin::test
