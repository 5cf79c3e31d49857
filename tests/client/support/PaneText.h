// What a real browser pane shows, for tests that load pages in it.
#pragma once

#include "support/Controls.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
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

// Clicks the first link whose text is linkText with the mouse, so that the
// engine sees a user's gesture (a script's click opens no new window).
inline bool mouseClickLink(QWebEngineView& view, const QString& linkText) {
    QString rect;
    bool done = false;
    view.page()->runJavaScript(
        QStringLiteral("(() => { const a = Array.from(document.links).find(a => a.textContent == '%1');"
                       " return a ? JSON.stringify(a.getBoundingClientRect()) : ''; })()")
            .arg(linkText),
        QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
            rect = v.toString();
            done = true;
        });
    if (!waitFor([&] { return done; }, 5000) || rect.isEmpty() || !view.focusProxy()) return false;
    const QJsonObject r = QJsonDocument::fromJson(rect.toUtf8()).object();
    const QPoint at(int(r.value("x").toDouble() + r.value("width").toDouble() / 2),
                    int(r.value("y").toDouble() + r.value("height").toDouble() / 2));
    // A pane that has just painted may not take input yet: hover first.
    QTest::mouseMove(view.focusProxy(), at);
    waitFor([] { return false; }, 200);
    QTest::mouseClick(view.focusProxy(), Qt::LeftButton, Qt::NoModifier, at);
    return true;
}

}  // namespace velomin::test
