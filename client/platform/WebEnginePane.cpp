#include "platform/BrowserPane.h"
#include "platform/Language.h"

#include <QCoreApplication>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace velomin::platform {
namespace {

// One profile for every pane, so that a member login posted in one pane is
// known to the pages of the others. It lives in memory only.
QWebEngineProfile* sharedProfile() {
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QCoreApplication::instance());
        profile->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
        // The engine's own language does not reach the sites: say it.
        profile->setHttpAcceptLanguage(QLatin1String(kBrowserLanguage));
    }
    return profile;
}

class Page : public QWebEnginePage {
public:
    Page(std::function<bool(const QString&)> allow, QObject* parent)
        : QWebEnginePage(sharedProfile(), parent), allow_(std::move(allow)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        // Sub-frames load with their page; the event is about the pane's page.
        if (!isMainFrame) return true;
        return allow_(url.toString());
    }

private:
    std::function<bool(const QString&)> allow_;
};

class WebEnginePane : public BrowserPane {
public:
    explicit WebEnginePane(QWebEngineView* view) : BrowserPane(view), view_(view) {
        view_->setPage(new Page([this](const QString& url) { return allowNavigation(url); }, view_));
    }

protected:
    void load(const QString& url, const QByteArray& method, const QByteArray& body,
              const HeaderList& headers) override {
        // The page asks the before-navigate handler for this load too.
        QWebEngineHttpRequest request{QUrl(url)};
        request.setMethod(method == "POST" ? QWebEngineHttpRequest::Post : QWebEngineHttpRequest::Get);
        if (!body.isEmpty()) request.setPostData(body);
        for (const auto& h : headers) request.setHeader(h.first, h.second);
        view_->load(request);
    }

    // A setting of this pane's page only; the shared profile keeps its own.
    void applyScriptsEnabled(bool enabled) override {
        view_->page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, enabled);
    }

private:
    QWebEngineView* view_;
};

}  // namespace

BrowserPane* createWebEnginePane(QWidget* parent) {
    auto* view = new QWebEngineView(parent);
    return new WebEnginePane(view);
}

}  // namespace velomin::platform
