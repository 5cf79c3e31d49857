// Reaches a window's controls by their names in the design, as a user sees
// them; a missing control fails the test that asked for it.
#pragma once

#include "platform/BrowserPane.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPushButton>

#include <functional>

#include <stdexcept>
#include <string>

namespace velomin::test {

template <class T>
T& control(const QObject* window, const char* name) {
    T* c = window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    if (!c) throw std::runtime_error(std::string("no control ") + name);
    return *c;
}

inline void click(const QObject* window, const char* name) {
    control<QPushButton>(window, name).click();
}

// Runs the event loop until done() holds or ms have passed; done()'s last answer.
inline bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace velomin::test
