#include "platform/Wait.h"

#include "platform/Services.h"

#include <QApplication>
#include <QWidget>

namespace velomin::platform {

Wait::Wait() {
    services().beginWait();
}

Wait::~Wait() {
    services().endWait();
}

void beginWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Painted at once, without an event loop: one would run user input and
    // timers inside the window that is waiting.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->repaint();
}

void endWaitCursor() {
    QApplication::restoreOverrideCursor();
}

}  // namespace velomin::platform
