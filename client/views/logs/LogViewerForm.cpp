/*
 * Base of the log viewers. The constructor builds a sized window with two browser panes that run
 * no scripts and grow with the window. It hooks the directory pane's navigations. formLoad moves
 * the window to the top left, then hands over to the viewer's loadViewer. Each navigation of the
 * directory pane is sorted by routeOf: help pages and navigations refused by mayRoute simply load
 * there. ToLogPane is loaded only in the log pane, and any other route is loaded in both panes.
 */
#include "views/logs/LogViewerForm.h"

#include "core/MemberLogin.h"
#include "platform/BrowserPane.h"
#include "platform/MessageBox.h"

namespace velomin::views {
namespace {

// Twip rectangles of the two panes at the window's designed size of 15240 by 10665.
constexpr Twips kDirPane{0, 1080, 3135, 9375};
constexpr Twips kLogPane{3240, 1080, 12015, 9375};
constexpr int kBottomMargin = 600;
constexpr int kPaneGap = 240;

}  // namespace

LogViewerForm::LogViewerForm(const QString& formName, const QString& caption) : Form(formName), ui_(this) {
    setWindowTitle(caption);
    ui_.windowSize(15240, 10665);
    dirPane_ = ui_.browserPane("WebBrowserDir", kDirPane);
    logPane_ = ui_.browserPane("WebBrowserLog", kLogPane);
    // Page scripts are turned off before any address is loaded.
    for (platform::BrowserPane* pane : {dirPane_, logPane_}) pane->setScriptsEnabled(false);
    // Both grow downwards with the window, counted from the directory pane's
    // top; the log pane also takes the width that the directory leaves.
    ui_.anchorToWindow(dirPane_, {PaneAnchor::kKeep, PaneAnchor::kKeep, kDirPane.top + kBottomMargin});
    ui_.anchorToWindow(logPane_, {PaneAnchor::kKeep, kDirPane.width + kPaneGap, kDirPane.top + kBottomMargin});
    // The lambda captures this, so the hook lives exactly as long as the pane owned by this
    // window.
    dirPane_->setBeforeNavigate([this](const QString& url, bool& cancel) { beforeDirNavigate(url, cancel); });
}

void LogViewerForm::formLoad() {
    move(0, 0);
    // The move comes first, so loadViewer runs with the window already at the top left.
    loadViewer();
}

void LogViewerForm::openInPanes(const QString& dirUrl, const QString& logUrl) {
    dirPane_->navigate(dirUrl);
    logPane_->navigate(logUrl);
}

void LogViewerForm::confirmDelete(const QString& question, const QString& deleteUrl) {
    if (platform::MsgBox(question, platform::MsgIcon::Question, platform::MsgButtons::YesNo,
                         platform::MsgAnswer::No) == platform::MsgAnswer::Yes)
        logPane_->navigate(deleteUrl);
}

void LogViewerForm::addExitButton(Twips place) {
    ui_.exitButton("cmdExit", QStringLiteral("关闭"), place,
                   ExitQuestion{QStringLiteral("确定关闭当前窗口吗？"), platform::MsgAnswer::Yes});
}

void LogViewerForm::beforeDirNavigate(const QString& url, bool& cancel) {
    const DirRoute route = routeOf(url);
    // Returning leaves cancel untouched, so the directory pane loads the page itself.
    if (route == DirRoute::Help || !mayRoute()) return;
    // Only ToLogPane stops the directory pane; the other routes load in both panes.
    cancel = route == DirRoute::ToLogPane;
    // The log pane gets the link wrapped by LogPaneUrl with fresh random text.
    logPane_->navigate(LogPaneUrl(url, RandomTexts(1)));
}

}  // namespace velomin::views
