#include "platform/BrowserPane.h"
#include "platform/EngineOutput.h"
#include "platform/Language.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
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
    using UrlHandler = std::function<void(const QUrl& url)>;
    // going: a page is on its way; shown: the program's own page has this
    // address; reload: that page is reloaded.
    Page(std::function<bool(const QString&)> allow, UrlHandler going, UrlHandler shown, UrlHandler reload,
         QObject* parent)
        : QWebEnginePage(sharedProfile(), parent),
          allow_(std::move(allow)),
          going_(std::move(going)),
          shown_(std::move(shown)),
          reload_(std::move(reload)) {}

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
            shown_(url);
            return true;
        }
        ownPage_ = false;
        // A page cannot open a data address itself (the engine refuses it):
        // one from the history is the program's own page, shown before.
        if (data && type == NavigationTypeBackForward) return true;
        // Reloading a failure page tries its address again.
        if (data && type == NavigationTypeReload) {
            QTimer::singleShot(0, this, [this, url] { reload_(url); });
            return false;
        }
        if (!allow_(url.toString())) return false;
        going_(url);
        return true;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override {
        // Pages' console goes to the terminal only for whoever debugs them.
        if (engineDiagnosticsWanted()) QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
    }

private:
    std::function<bool(const QString&)> allow_;
    UrlHandler going_;
    UrlHandler shown_;
    UrlHandler reload_;
    bool ownPage_ = false;
};

// The engine's menu holds items this program does not carry out (saving a
// page, its source, downloads, the inspector): only those that work stay.
class PaneView : public QWebEngineView {
public:
    using QWebEngineView::QWebEngineView;

    // How many entries back the menu's back goes: 0 hides it.
    std::function<int()> backSteps;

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
            if (action == pageAction(P::Back)) keep = history->canGoBack() && backSteps() > 0;
            if (action == pageAction(P::Forward)) keep = history->canGoForward();
            if (!keep || !action->isEnabled()) menu->removeAction(action);
        }
        if (menu->actions().contains(pageAction(P::Back)) && backSteps() > 1) {
            // The same item in the same place, going further back.
            auto* back = new QAction(pageAction(P::Back)->icon(), pageAction(P::Back)->text(), menu);
            const int steps = backSteps();
            connect(back, &QAction::triggered, this, [this, steps] {
                QWebEngineHistory* h = page()->history();
                h->goToItem(h->itemAt(h->currentItemIndex() - steps));
            });
            menu->insertAction(pageAction(P::Back), back);
            menu->removeAction(pageAction(P::Back));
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
    explicit WebEnginePane(PaneView* view) : BrowserPane(view), view_(view) {
        page_ = new Page([this](const QString& url) { return allowNavigation(url); },
                         [this](const QUrl& url) { beginWait(url); },
                         [this](const QUrl& page) { failurePageShown(page); },
                         [this](const QUrl& page) { retry(page); }, view_);
        view->backSteps = [this] { return backSteps(); };
        view_->setPage(page_);
        makeLoadingNotice();
        giveUp_.setSingleShot(true);
        giveUp_.setTimerType(Qt::PreciseTimer);  // not a little early, as a coarse timer may
        QObject::connect(&giveUp_, &QTimer::timeout, this, [this] { timedOut(); });
        // A page that comes at once shows no notice: it would only flicker.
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
        // The engine drops an address it cannot parse (a typed domain with two
        // ports) for an empty page, asking no one: the pane asks and says why.
        if (!QUrl(url).isValid()) {
            if (allowNavigation(url)) loadFailed(url, LoadFailure::InvalidAddress, 0);
            return;
        }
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

    // The engine reports no start for a navigation that replaces one still
    // loading, so the wait begins when the pane lets a navigation go (a
    // redirect too) and ends with the end of that page: the end of one that
    // a later navigation replaced may come after the later one has begun.
    void loadingChanged(const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
        // A page that came under another address than the one let go.
        const bool cameIn = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && !page_->isLoading();
        if (info.url() == waitingFor_ || cameIn) endWait();
        // A navigation that was cancelled or replaced is no failure.
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || info.errorCode() == kAborted ||
            info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
            return;
        failedUrl_ = info.url().toString();
        loadFailed(failedUrl_, webEngineFailure(info.errorCode()), info.errorCode());
    }

    void beginWait(const QUrl& url) {
        waitingFor_ = url;
        if (notice_->isVisible()) showNotice();
        else noticeDelay_.start();
        giveUp_.start(std::max(0, loadTimeoutMs()));
    }

    void showNotice() {
        notice_->setText(loadingText(waitingFor_.toString()));
        notice_->setGeometry(view_->rect());
        notice_->show();
        notice_->raise();
    }

    void endWait() {
        waitingFor_.clear();
        noticeDelay_.stop();
        giveUp_.stop();
        notice_->hide();
    }

    // The engine waits for an answer as long as the connection stays open.
    void timedOut() {
        failedUrl_ = waitingFor_.toString();
        endWait();
        if (!page_->isLoading()) return;  // it came after all
        page_->triggerAction(QWebEnginePage::Stop);
        loadFailed(failedUrl_, LoadFailure::TimedOut, 0);
    }

    // Each failure page remembers what failed, also when the history brings
    // an older one back: the request the program sent goes again as it was
    // (a member page with its login), a link is opened again.
    void failurePageShown(const QUrl& page) {
        if (failedUrl_.isEmpty()) return;
        if (failed_.size() >= kFailuresKept) failed_.clear();
        failed_.insert(page, QUrl(lastRequest_.url) == QUrl(failedUrl_) ? lastRequest_
                                                                        : Request{failedUrl_, "GET", {}, {}});
        failedUrl_.clear();
    }

    // Behind a failure page the history holds the engine's own entry for the
    // address that failed: going back there would only ask for it again, so
    // back goes to the page before it, or nowhere when there is none.
    int backSteps() const {
        const QWebEngineHistory* h = page_->history();
        const auto found = failed_.constFind(page_->url());
        if (found == failed_.constEnd() || h->backItem().url() != QUrl(found->url)) return 1;
        return h->currentItemIndex() >= 2 ? 2 : 0;
    }

    void retry(const QUrl& page) {
        const auto found = failed_.constFind(page);
        if (found != failed_.constEnd()) load(found->url, found->method, found->body, found->headers);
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
    QUrl waitingFor_;
    QString failedUrl_;  // until its failure page is shown
    Request lastRequest_;
    static constexpr qsizetype kFailuresKept = 100;
    QHash<QUrl, Request> failed_;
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
