// Scripted stand-ins for the platform's side effects, so that windows and
// helpers run headless: message boxes answered from a script and journaled,
// browser panes that record what they were sent, a recording URL opener and
// a fixed clock. Each installs itself and restores the previous backend.
#pragma once

#include "platform/BrowserPane.h"
#include "platform/Services.h"

#include <QDateTime>
#include <QList>
#include <QUrl>

#include <deque>
#include <vector>

namespace velomin::test {

using platform::MsgAnswer;
using platform::MsgButtons;
using platform::MsgIcon;

class ScopedServices {
public:
    ScopedServices() : saved_(platform::services()) {}
    ~ScopedServices() { platform::services() = saved_; }
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    platform::Services saved_;
};

class MessageJournal : ScopedServices {
public:
    MessageJournal();
    // Answers for the next Yes/No boxes, in order; without one a box gets
    // its preselected answer.
    void answer(MsgAnswer a) { answers_.push_back(a); }
    const std::vector<platform::MessageRequest>& boxes() const { return boxes_; }
    void clear() { boxes_.clear(); }

private:
    std::vector<platform::MessageRequest> boxes_;
    std::deque<MsgAnswer> answers_;
};

struct Navigation {
    QString url;
    QByteArray method;
    QByteArray body;
    platform::HeaderList headers;
};

class FakeBrowserPane : public platform::BrowserPane {
public:
    explicit FakeBrowserPane(QWidget* parent);
    // Navigations that the before-navigate handler let through, in order.
    std::vector<Navigation> loaded;
    // A navigation that the page starts (a link or a redirect).
    void followLink(const QString& url);
    // The program's own pages that the pane showed, in order.
    std::vector<QString> shown;

protected:
    void load(const QString& url, const QByteArray& method, const QByteArray& body,
              const platform::HeaderList& headers) override;
    void showHtml(const QString& html) override { shown.push_back(html); }
};

class FakeBrowsers : ScopedServices {
public:
    FakeBrowsers();
    const std::vector<FakeBrowserPane*>& panes() const { return panes_; }

private:
    std::vector<FakeBrowserPane*> panes_;
};

class FakeDesktop : ScopedServices {
public:
    explicit FakeDesktop(const QDateTime& now = QDateTime(QDate(2008, 3, 7), QTime(14, 5, 9)));
    std::vector<QUrl> opened;
    bool opens = true;  // what the handler reports
    QDateTime now;
    // When set, the component list that the start-up check sees.
    std::optional<QList<platform::Component>> components;
    bool componentsFail = false;
};

}  // namespace velomin::test
