#include "platform/BrowserPane.h"
#include "platform/EngineOutput.h"
#include "platform/Language.h"

#include <QCoreApplication>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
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

// The engine's network error codes that an operator meets.
enum : int {
    kAborted = -3,
    kTimedOut = -7,
    kConnectionClosed = -100,
    kConnectionReset = -101,
    kConnectionRefused = -102,
    kConnectionAborted = -103,
    kConnectionFailed = -104,
    kNameNotResolved = -105,
    kInternetDisconnected = -106,
    kAddressInvalid = -108,
    kAddressUnreachable = -109,
    kConnectionTimedOut = -118,
    kNameResolutionFailed = -137,
    kInvalidUrl = -300,
    kEmptyResponse = -324,
};

BrowserPane::LoadFailure failureOf(int code) {
    using F = BrowserPane::LoadFailure;
    switch (code) {
    case kConnectionRefused:
    case kConnectionFailed:
    case kInternetDisconnected:
    case kAddressInvalid:
    case kAddressUnreachable: return F::CannotConnect;
    case kNameNotResolved:
    case kNameResolutionFailed: return F::NameNotFound;
    case kTimedOut:
    case kConnectionTimedOut: return F::TimedOut;
    case kConnectionClosed:
    case kConnectionReset:
    case kConnectionAborted:
    case kEmptyResponse: return F::ConnectionLost;
    case kInvalidUrl: return F::InvalidAddress;
    default: return F::Other;
    }
}

class Page : public QWebEnginePage {
public:
    Page(std::function<bool(const QString&)> allow, QObject* parent)
        : QWebEnginePage(sharedProfile(), parent), allow_(std::move(allow)) {}

    // The program's own page passes without the before-navigate handler.
    void showOwnHtml(const QString& html) {
        ownPage_ = true;
        setHtml(html);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        // Sub-frames load with their page; the event is about the pane's page.
        if (!isMainFrame) return true;
        if (ownPage_ && url.scheme() == QLatin1String("data")) {
            ownPage_ = false;
            return true;
        }
        ownPage_ = false;
        return allow_(url.toString());
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override {
        // Pages' console goes to the terminal only for whoever debugs them.
        if (engineDiagnosticsWanted()) QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
    }

private:
    std::function<bool(const QString&)> allow_;
    bool ownPage_ = false;
};

class WebEnginePane : public BrowserPane {
public:
    explicit WebEnginePane(QWebEngineView* view) : BrowserPane(view), view_(view) {
        page_ = new Page([this](const QString& url) { return allowNavigation(url); }, view_);
        view_->setPage(page_);
        QObject::connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
            // A navigation that was cancelled or replaced is no failure.
            if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || info.errorCode() == kAborted ||
                info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
                return;
            loadFailed(info.url().toString(), failureOf(info.errorCode()), info.errorCode());
        });
        QObject::connect(page_, &QWebEnginePage::newWindowRequested, this,
                         [](QWebEngineNewWindowRequest& request) {
                             // Encoded as sent: a decoded blank would fail the address check.
                             openInNewWindow(request.requestedUrl().toString(QUrl::FullyEncoded));
                         });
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

    void showHtml(const QString& html) override { page_->showOwnHtml(html); }

    // A setting of this pane's page only; the shared profile keeps its own.
    void applyScriptsEnabled(bool enabled) override {
        view_->page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, enabled);
    }

private:
    QWebEngineView* view_;
    Page* page_;
};

}  // namespace

BrowserPane* createWebEnginePane(QWidget* parent) {
    auto* view = new QWebEngineView(parent);
    return new WebEnginePane(view);
}

}  // namespace velomin::platform
