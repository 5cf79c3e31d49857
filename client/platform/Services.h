// The side effects of the platform layer, each behind a replaceable function.
// The program runs with the real backends; tests install scripted ones and
// restore the previous set afterwards.
#pragma once

#include "platform/Components.h"
#include "platform/Http.h"
#include "platform/MessageBox.h"

#include <QDateTime>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velomin::platform {

class BrowserPane;

struct Services {
    std::function<MsgAnswer(const MessageRequest&)> showMessage;
    std::function<std::unique_ptr<HttpObject>(HttpError&)> createHttp;
    std::function<BrowserPane*(QWidget* parent)> createBrowser;
    std::function<bool(const QUrl&)> openUrl;
    std::function<QDateTime()> now;
    std::function<std::optional<QList<Component>>()> components;
    std::function<void()> quit;  // ends the program once its last window is gone
    // Around a synchronous request (platform/Wait.h).
    std::function<void()> beginWait;
    std::function<void()> endWait;
};

// The installed set; it starts with the real backends.
Services& services();
Services realServices();

}  // namespace velomin::platform
