#include "platform/BrowserPane.h"

#include "platform/Services.h"
#include "platform/Twips.h"

namespace velomin::platform {

BrowserPane::BrowserPane(QWidget* view) : QObject(view), view_(view) {}

BrowserPane::~BrowserPane() = default;

void BrowserPane::navigate(const QString& url) {
    load(url, QByteArrayLiteral("GET"), QByteArray(), HeaderList());
}

void BrowserPane::navigatePost(const QString& url, const QByteArray& postData, const QString& headers) {
    load(url, QByteArrayLiteral("POST"), postData, parseHeaderLines(headers));
}

bool BrowserPane::moveTwips(int left, int top, int width, int height) {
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
    return view_ && !view_->isHidden();
}

void BrowserPane::setScriptsEnabled(bool enabled) {
    scriptsEnabled_ = enabled;
    applyScriptsEnabled(enabled);
}

HeaderList BrowserPane::parseHeaderLines(const QString& headers) {
    HeaderList out;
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
    if (beforeNavigate_) beforeNavigate_(url, cancel);
    return !cancel;
}

BrowserPane* createBrowserPane(QWidget* parent) {
    return services().createBrowser(parent);
}

}  // namespace velomin::platform
