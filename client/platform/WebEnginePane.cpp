#include "platform/BrowserPane.h"
#include "platform/EngineOutput.h"
#include "platform/Language.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <initializer_list>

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

// The engine's network error codes that a server or an address can cause.
enum : int {
    kAborted = -3,
    kTimedOut = -7,
    kSocketNotConnected = -15,
    kConnectionClosed = -100,
    kConnectionReset = -101,
    kConnectionRefused = -102,
    kConnectionAborted = -103,
    kConnectionFailed = -104,
    kNameNotResolved = -105,
    kInternetDisconnected = -106,
    kSslProtocolError = -107,
    kAddressInvalid = -108,
    kAddressUnreachable = -109,
    kSslClientAuthCertNeeded = -110,
    kSslVersionOrCipherMismatch = -113,
    kSslRenegotiationRequested = -114,
    kCertErrorInSslRenegotiation = -116,
    kBadSslClientAuthCert = -117,
    kConnectionTimedOut = -118,
    kSslNoRenegotiation = -123,
    kSslDecompressionFailureAlert = -125,
    kSslBadRecordMacAlert = -126,
    kSslWeakServerEphemeralDhKey = -129,
    kNameResolutionFailed = -137,
    kSslHandshakeNotCompleted = -148,
    kSslBadPeerPublicKey = -149,
    kSslPinnedKeyNotInCertChain = -150,
    kSslDecryptErrorAlert = -153,
    kSslServerCertChanged = -156,
    kSslUnrecognizedNameAlert = -159,
    kSslServerCertBadFormat = -167,
    kSslObsoleteCipher = -172,
    kSslVersionInterference = -175,
    kTls13DowngradeDetected = -180,
    kCertFirst = -200,  // the certificate errors run from here down
    kCertLast = -299,
    kInvalidUrl = -300,
    kTooManyRedirects = -310,
    kInvalidResponse = -320,
    kInvalidChunkedEncoding = -321,
    kEmptyResponse = -324,
    kResponseHeadersTooBig = -325,
    kContentDecodingFailed = -330,
    kMultipleContentLength = -346,
    kMultipleContentDisposition = -349,
    kMultipleLocation = -350,
    kContentLengthMismatch = -354,
    kIncompleteChunkedEncoding = -355,
    kResponseHeadersTruncated = -357,
    kInvalidHttpResponse = -370,
    kContentDecodingInitFailed = -371,
    kInsecureResponse = -501,
};

bool isOneOf(int code, std::initializer_list<int> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

class Page : public QWebEnginePage {
public:
    Page(std::function<bool(const QString&)> allow, std::function<void()> retry, QObject* parent)
        : QWebEnginePage(sharedProfile(), parent), allow_(std::move(allow)), retry_(std::move(retry)) {}

    // The program's own page passes without the before-navigate handler.
    void showOwnHtml(const QString& html) {
        ownPage_ = true;
        setHtml(html);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        // Sub-frames load with their page; the event is about the pane's page.
        if (!isMainFrame) return true;
        const bool data = url.scheme() == QLatin1String("data");
        if (ownPage_ && data) {
            ownPage_ = false;
            return true;
        }
        ownPage_ = false;
        // A page cannot open a data address itself (the engine refuses it):
        // one from the history is the program's own page, shown before.
        if (data && type == NavigationTypeBackForward) return true;
        // Reloading a failure page tries its address again.
        if (data && type == NavigationTypeReload) {
            QTimer::singleShot(0, this, retry_);
            return false;
        }
        return allow_(url.toString());
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override {
        // Pages' console goes to the terminal only for whoever debugs them.
        if (engineDiagnosticsWanted()) QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
    }

private:
    std::function<bool(const QString&)> allow_;
    std::function<void()> retry_;
    bool ownPage_ = false;
};

// The engine's menu holds items this program does not carry out (saving a
// page, its source, downloads, the inspector): only those that work stay.
class PaneView : public QWebEngineView {
public:
    using QWebEngineView::QWebEngineView;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu* menu = createStandardContextMenu();
        keepWorkingItems(menu);
        if (menu->isEmpty()) {
            delete menu;
            return;
        }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setObjectName(QStringLiteral("paneMenu"));
        menu->popup(event->globalPos());
    }

private:
    void keepWorkingItems(QMenu* menu) {
        using P = QWebEnginePage;
        const QWebEngineHistory* history = page()->history();
        static constexpr P::WebAction kWorking[] = {
            P::Back, P::Forward, P::Reload, P::Cut, P::Copy, P::Paste, P::Undo, P::Redo, P::SelectAll,
            P::PasteAndMatchStyle, P::Unselect, P::OpenLinkInThisWindow, P::CopyLinkToClipboard,
            P::CopyImageToClipboard, P::CopyImageUrlToClipboard, P::CopyMediaUrlToClipboard,
        };
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            bool keep = false;
            for (P::WebAction a : kWorking)
                if (action == pageAction(a)) keep = true;
            if (action == pageAction(P::Back)) keep = history->canGoBack();
            if (action == pageAction(P::Forward)) keep = history->canGoForward();
            if (!keep || !action->isEnabled()) menu->removeAction(action);
        }
        // The engine offers select all only in text boxes; a log page is
        // copied whole the same way.
        QAction* selectAll = pageAction(P::SelectAll);
        if (!menu->actions().contains(selectAll) && selectAll->isEnabled()) {
            menu->addSeparator();
            menu->addAction(selectAll);
        }
        // No separator at either end or twice in a row.
        QAction* previous = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() && (!previous || previous->isSeparator())) menu->removeAction(action);
            else previous = action;
        }
        if (previous && previous->isSeparator()) menu->removeAction(previous);
    }
};

class WebEnginePane : public BrowserPane {
public:
    explicit WebEnginePane(QWebEngineView* view) : BrowserPane(view), view_(view) {
        page_ = new Page([this](const QString& url) { return allowNavigation(url); }, [this] { retry(); }, view_);
        view_->setPage(page_);
        makeLoadingNotice();
        giveUp_.setSingleShot(true);
        giveUp_.setTimerType(Qt::PreciseTimer);  // not a little early, as a coarse timer may
        QObject::connect(&giveUp_, &QTimer::timeout, this, [this] { timedOut(); });
        // A page that comes at once, or a navigation that the handler
        // cancels, shows no notice: it would only flicker.
        noticeDelay_.setSingleShot(true);
        noticeDelay_.setInterval(300);
        QObject::connect(&noticeDelay_, &QTimer::timeout, this, [this] { showNotice(); });
        QObject::connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
            loadingChanged(info);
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
        lastRequest_ = {url, method, body, headers};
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
    struct Request {
        QString url;
        QByteArray method;
        QByteArray body;
        HeaderList headers;
    };

    // The notice covers the page that is being replaced, which would
    // otherwise stand there as if it were the answer.
    void makeLoadingNotice() {
        notice_ = new QLabel(view_);
        notice_->setObjectName(QStringLiteral("loadingNotice"));
        notice_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        notice_->setWordWrap(true);
        notice_->setTextInteractionFlags(Qt::NoTextInteraction);
        notice_->setAutoFillBackground(true);
        QPalette palette = notice_->palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::black);
        notice_->setPalette(palette);
        notice_->setMargin(12);
        notice_->setCursor(Qt::BusyCursor);
        notice_->hide();
        view_->installEventFilter(&resizeWatch_);
        resizeWatch_.notice = notice_;
    }

    void loadingChanged(const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
            if (info.url().scheme() == QLatin1String("data")) {
                endWait();
            } else {
                waitingFor_ = info.url().toString();
                beginWait();
            }
            return;
        }
        if (!page_->isLoading()) endWait();
        // A navigation that was cancelled or replaced is no failure.
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || info.errorCode() == kAborted ||
            info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
            return;
        failedUrl_ = info.url().toString();
        loadFailed(failedUrl_, webEngineFailure(info.errorCode()), info.errorCode());
    }

    void beginWait() {
        noticeDelay_.start();
        giveUp_.start(std::max(0, loadTimeoutMs()));
    }

    void showNotice() {
        notice_->setText(loadingText(waitingFor_));
        notice_->setGeometry(view_->rect());
        notice_->show();
        notice_->raise();
    }

    void endWait() {
        noticeDelay_.stop();
        giveUp_.stop();
        notice_->hide();
    }

    // The engine waits for an answer as long as the connection stays open.
    void timedOut() {
        endWait();
        failedUrl_ = waitingFor_;
        page_->triggerAction(QWebEnginePage::Stop);
        loadFailed(failedUrl_, LoadFailure::TimedOut, 0);
    }

    // The request the program sent is sent again as it was (a member page
    // goes with its login); a link is opened again.
    void retry() {
        if (failedUrl_.isEmpty()) return;
        if (QUrl(lastRequest_.url) == QUrl(failedUrl_))
            load(lastRequest_.url, lastRequest_.method, lastRequest_.body, lastRequest_.headers);
        else
            navigate(failedUrl_);
    }

    struct ResizeWatch : QObject {
        QLabel* notice = nullptr;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Resize && notice)
                notice->setGeometry(static_cast<QWidget*>(watched)->rect());
            return false;
        }
    };

    QWebEngineView* view_;
    Page* page_;
    QLabel* notice_ = nullptr;
    ResizeWatch resizeWatch_;
    QTimer giveUp_;
    QTimer noticeDelay_;
    QString waitingFor_;
    QString failedUrl_;
    Request lastRequest_;
};

}  // namespace

BrowserPane::LoadFailure webEngineFailure(int code) {
    using F = BrowserPane::LoadFailure;
    if (code <= kCertFirst && code >= kCertLast) return F::Certificate;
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
    case kConnectionAborted:
    case kContentLengthMismatch:
    case kIncompleteChunkedEncoding: return F::ConnectionLost;
    // Closed before the request went out, or before any answer came.
    case kSocketNotConnected:
    case kEmptyResponse: return F::EmptyAnswer;
    case kConnectionReset: return F::Reset;
    case kTooManyRedirects: return F::TooManyRedirects;
    case kInsecureResponse:
    case kCertErrorInSslRenegotiation:
    case kSslServerCertChanged:
    case kSslServerCertBadFormat:
    case kSslPinnedKeyNotInCertChain: return F::Certificate;
    case kInvalidUrl: return F::InvalidAddress;
    default: break;
    }
    if (isOneOf(code, {kInvalidHttpResponse, kInvalidResponse, kInvalidChunkedEncoding, kResponseHeadersTooBig,
                       kContentDecodingFailed, kContentDecodingInitFailed, kMultipleContentLength,
                       kMultipleContentDisposition, kMultipleLocation, kResponseHeadersTruncated}))
        return F::NotHttp;
    if (isOneOf(code, {kSslProtocolError, kSslClientAuthCertNeeded, kSslVersionOrCipherMismatch,
                       kSslRenegotiationRequested, kBadSslClientAuthCert, kSslNoRenegotiation,
                       kSslDecompressionFailureAlert, kSslBadRecordMacAlert, kSslWeakServerEphemeralDhKey,
                       kSslHandshakeNotCompleted, kSslBadPeerPublicKey, kSslDecryptErrorAlert,
                       kSslUnrecognizedNameAlert, kSslObsoleteCipher, kSslVersionInterference,
                       kTls13DowngradeDetected}))
        return F::SecureConnection;
    return F::Other;
}

BrowserPane* createWebEnginePane(QWidget* parent) {
    auto* view = new PaneView(parent);
    return new WebEnginePane(view);
}

}  // namespace velomin::platform
