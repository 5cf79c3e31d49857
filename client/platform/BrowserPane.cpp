/*
 * Holds the backend-independent part of the browser pane. Both navigation calls funnel into the
 * backend's load with a method, body and header list. Geometry is read and set in twips against
 * the view widget, held by a QPointer, so once the view is destroyed these calls do nothing.
 * Failure pages are built here and shown through the backend's showHtml.
 */
#include "platform/BrowserPane.h"

#include "platform/Services.h"
#include "platform/Shell.h"
#include "platform/Twips.h"

namespace velomin::platform {

// The view is the QObject parent, so the pane is deleted with its widget.
BrowserPane::BrowserPane(QWidget* view) : QObject(view), view_(view) {}

BrowserPane::~BrowserPane() = default;

void BrowserPane::navigate(const QString& url) {
    load(url, QByteArrayLiteral("GET"), QByteArray(), HeaderList());
}

void BrowserPane::navigatePost(const QString& url, const QByteArray& postData, const QString& headers) {
    load(url, QByteArrayLiteral("POST"), postData, parseHeaderLines(headers));
}

bool BrowserPane::moveTwips(int left, int top, int width, int height) {
    // The refusal is what keeps the pane in place when the window gets narrower than a margin.
    if (!view_ || width < 0 || height < 0) return false;
    view_->setGeometry(twipsRect(left, top, width, height));
    return true;
}

QRect BrowserPane::geometryTwips() const {
    if (!view_) return {};
    const QRect g = view_->geometry();
    return QRect(pixelsToTwips(g.x()), pixelsToTwips(g.y()), pixelsToTwips(g.width()),
                 pixelsToTwips(g.height()));
}

void BrowserPane::setVisible(bool visible) {
    if (view_) view_->setVisible(visible);
}

bool BrowserPane::isVisible() const {
    // Reads the pane's own hidden flag, so a pane in a window not yet shown still counts as
    // visible.
    return view_ && !view_->isHidden();
}

void BrowserPane::setScriptsEnabled(bool enabled) {
    // The flag is stored even where the backend's hook does nothing.
    scriptsEnabled_ = enabled;
    applyScriptsEnabled(enabled);
}

HeaderList BrowserPane::parseHeaderLines(const QString& headers) {
    HeaderList out;
    // Lines without a colon, or starting with one, are dropped: "A: b\r\nBad\r\n: x" gives one
    // pair. Names and values are split at the first colon, so values may hold colons. toLatin1
    // replaces characters outside Latin-1 with '?'.
    const QStringList lines = headers.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0) continue;
        out.append({line.left(colon).trimmed().toLatin1(), line.mid(colon + 1).trimmed().toLatin1()});
    }
    return out;
}

bool BrowserPane::allowNavigation(const QString& url) {
    bool cancel = false;
    // Without a handler, every navigation goes on.
    if (beforeNavigate_) beforeNavigate_(url, cancel);
    return !cancel;
}

QString BrowserPane::failurePage(const QString& url, LoadFailure why, int code) {
    QString reason;
    switch (why) {
    case LoadFailure::CannotConnect:
        reason = QStringLiteral("无法连接到服务器：服务器没有运行、端口不对，或者连接被拒绝。");
        break;
    case LoadFailure::NameNotFound:
        reason = QStringLiteral("找不到服务器：域名无法解析，请检查域名是否填写正确。");
        break;
    case LoadFailure::TimedOut:
        reason = QStringLiteral("连接超时：服务器在规定的时间内没有应答。");
        break;
    case LoadFailure::ConnectionLost:
        reason = QStringLiteral("连接中断：服务器没有返回完整的网页就断开了连接。");
        break;
    case LoadFailure::EmptyAnswer:
        reason = QStringLiteral("服务器没有应答：服务器接受了连接，但没有返回任何内容就关闭了连接。");
        break;
    case LoadFailure::Reset:
        reason = QStringLiteral("连接被重置：服务器或途中的防火墙强行断开了连接。");
        break;
    case LoadFailure::NotHttp:
        reason = QStringLiteral("服务器的应答不是网页：该端口上的服务不是网站（HTTP），或者应答的格式有错误。");
        break;
    case LoadFailure::TooManyRedirects:
        reason = QStringLiteral("重定向次数过多：服务器一再把网页转到别的地址。");
        break;
    case LoadFailure::Certificate:
        reason = QStringLiteral("证书错误：服务器的安全证书无效或不受信任。");
        break;
    case LoadFailure::SecureConnection:
        reason = QStringLiteral("安全连接失败：无法与服务器建立加密（HTTPS）连接。");
        break;
    case LoadFailure::InvalidAddress:
        reason = QStringLiteral("网址无效：请检查域名是否填写正确。");
        break;
    case LoadFailure::Other:
        reason = QStringLiteral("打开网页时发生错误（错误代码 %1）。").arg(code);
        break;
    }
    // The engine's code stays beside the words, for whoever looks further.
    if (why != LoadFailure::Other && code != 0) reason += QStringLiteral("（错误代码 %1）").arg(code);
    // The address is escaped because it is placed into the HTML. The reason is built only from
    // fixed texts and a number.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>无法打开网页</title></head>"
                          "<body style=\"font:11pt sans-serif\"><h3>无法打开网页</h3>"
                          "<p style=\"word-break:break-all\">网址：%1</p><p>原因：%2</p>"
                          "</body></html>")
        .arg(url.toHtmlEscaped(), reason);
}

QString BrowserPane::loadingText(const QString& url) {
    return QStringLiteral("正在打开网页…\n\n网址：%1").arg(url);
}

void BrowserPane::loadFailed(const QString& url, LoadFailure why, int code) {
    showHtml(failurePage(url, why, code));
}

void BrowserPane::openInNewWindow(const QString& url) {
    OpenWebAddress(url);
}

BrowserPane* createBrowserPane(QWidget* parent) {
    // The backend installed in services() decides what kind of pane this is.
    return services().createBrowser(parent);
}

}  // namespace velomin::platform
