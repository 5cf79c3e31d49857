// Embedded browser panes. A pane is a control of its window: it navigates
// (also with POST data and extra headers), can be shown, hidden, moved and
// resized, and asks its before-navigate handler first for every navigation,
// the program's own ones included.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

namespace velomin::platform {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

class BrowserPane : public QObject {
    Q_OBJECT
public:
    // Called with the target address; setting cancel stops the navigation.
    using BeforeNavigateHandler = std::function<void(const QString& url, bool& cancel)>;

    explicit BrowserPane(QWidget* view);
    ~BrowserPane() override;

    QWidget* widget() const { return view_; }

    void navigate(const QString& url);
    // headers: "Name: value" lines, each ended by CR LF.
    void navigatePost(const QString& url, const QByteArray& postData, const QString& headers);

    void setBeforeNavigate(BeforeNavigateHandler handler) { beforeNavigate_ = std::move(handler); }

    // Places the pane in its window (twips). A negative width or height is
    // refused: false, and the pane keeps its place and size.
    bool moveTwips(int left, int top, int width, int height);
    QRect geometryTwips() const;

    void setVisible(bool visible);
    bool isVisible() const;

    // Page scripts run unless switched off; panes that show pages carrying
    // outside visitors' text switch them off.
    void setScriptsEnabled(bool enabled);
    bool scriptsEnabled() const { return scriptsEnabled_; }

    static HeaderList parseHeaderLines(const QString& headers);

    // A page whose server has not answered within this time is given up and
    // the pane says so; a window sets its own receive time-out where it has one.
    static constexpr int kDefaultLoadTimeoutMs = 45000;
    void setLoadTimeoutMs(int ms) { loadTimeoutMs_ = ms; }
    int loadTimeoutMs() const { return loadTimeoutMs_; }

    // Why a page could not be loaded.
    enum class LoadFailure {
        CannotConnect,
        NameNotFound,
        TimedOut,
        ConnectionLost,
        EmptyAnswer,
        Reset,
        NotHttp,
        TooManyRedirects,
        Certificate,
        SecureConnection,
        InvalidAddress,
        Other,
    };
    // What a pane shows in place of a page that could not be loaded: plain
    // HTML, so that it reads also where page scripts are off. code is the
    // engine's error code, 0 where the pane itself gave up.
    static QString failurePage(const QString& url, LoadFailure why, int code);
    // The text a pane shows over its page while a page loads.
    static QString loadingText(const QString& url);

protected:
    // Backends call this for every navigation before it starts; true goes on.
    bool allowNavigation(const QString& url);
    // Backends call this when a page could not be loaded; the pane shows why.
    void loadFailed(const QString& url, LoadFailure why, int code);
    // Backends call this for a link that asks for a new window: it opens in
    // the desktop's browser, if it is a web address at all.
    static void openInNewWindow(const QString& url);
    virtual void load(const QString& url, const QByteArray& method, const QByteArray& body,
                      const HeaderList& headers) = 0;
    // Shows the program's own page; the before-navigate handler is not asked.
    virtual void showHtml(const QString& html) = 0;
    virtual void applyScriptsEnabled(bool) {}

private:
    QPointer<QWidget> view_;
    BeforeNavigateHandler beforeNavigate_;
    bool scriptsEnabled_ = true;
    int loadTimeoutMs_ = kDefaultLoadTimeoutMs;
};

// Creates a pane as a child of parent through the installed backend.
BrowserPane* createBrowserPane(QWidget* parent);

// The real backend: Qt WebEngine, one profile shared by every pane.
BrowserPane* createWebEnginePane(QWidget* parent);
// How that backend reads the engine's network error codes.
BrowserPane::LoadFailure webEngineFailure(int code);

}  // namespace velomin::platform
