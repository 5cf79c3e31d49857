/*
 * Each fake's constructor swaps hooks in platform::services() for lambdas that capture this; the
 * ScopedServices base has already copied the whole services table, and its destructor puts that
 * copy back. The fake must therefore outlive every call to those hooks, and fakes that overlap are
 * restored in reverse order of construction.
 */
#include "support/Fakes.h"

namespace velomin::test {

MessageJournal::MessageJournal() {
    platform::services().showMessage = [this](const platform::MessageRequest& r) {
        boxes_.push_back(r);
        // An Ok-only box always answers Ok and uses up no scripted answer, so queued answers go
        // only to boxes with a choice.
        if (r.buttons == MsgButtons::Ok) return MsgAnswer::Ok;
        if (answers_.empty()) return r.preselected;
        const MsgAnswer a = answers_.front();
        answers_.pop_front();
        return a;
    };
}

FakeBrowserPane::FakeBrowserPane(QWidget* parent) : BrowserPane(new QWidget(parent)) {}

void FakeBrowserPane::followLink(const QString& url) {
    load(url, "GET", {}, {});
}

void FakeBrowserPane::load(const QString& url, const QByteArray& method, const QByteArray& body,
                           const platform::HeaderList& headers) {
    // Only navigations that allowNavigation accepts are recorded; refused ones leave no trace in
    // loaded.
    if (allowNavigation(url)) loaded.push_back({url, method, body, headers});
}

FakeBrowsers::FakeBrowsers() {
    platform::services().createBrowser = [this](QWidget* parent) {
        auto* pane = new FakeBrowserPane(parent);
        panes_.push_back(pane);
        return pane;
    };
}

FakeDesktop::FakeDesktop(const QDateTime& fixedNow) : now(fixedNow) {
    platform::services().openUrl = [this](const QUrl& url) {
        opened.push_back(url);
        return opens;
    };
    platform::services().now = [this] { return now; };
    // The current components hook is captured before it is replaced, so a test that sets neither
    // field still sees the real list.
    const auto real = platform::services().components;
    platform::services().components = [this, real]() -> std::optional<QList<platform::Component>> {
        if (componentsFail) return std::nullopt;
        if (components) return components;
        return real();
    };
}

}  // namespace velomin::test
