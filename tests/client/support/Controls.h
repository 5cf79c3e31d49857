// Reaches a window's controls by their names in the design, as a user sees
// them; a missing control fails the test that asked for it.
#pragma once

#include "platform/BrowserPane.h"

#include <QObject>
#include <QPushButton>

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

}  // namespace velomin::test
