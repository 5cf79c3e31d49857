// The firewall-log viewers: a directory pane on the left that keeps the
// server's list of logs, and a log pane on the right for whatever a link of
// the list opens, the result of a delete and help pages. The client parses
// none of these pages.
//
// A viewer builds its own controls above the panes and fills the hooks:
//
//   frmApacheLogView::frmApacheLogView() : LogViewerForm(formname::frmApacheLogView, QStringLiteral("Apache日志")) {
//       FormBuilder& ui = builder();
//       txtDn_ = ui.textBox("txtDn", {2400, 360, 2655, 375});
//       ...
//       addExitButton({13680, 240, 1215, 495});
//   }
//   DirRoute routeOf(const QString& url) const override { return RouteApacheLogDir(url); }
//
// Both panes run no page scripts: log pages carry text from outside visitors,
// and their addresses hold the day's command digest.
#pragma once

#include "core/LogViewers.h"
#include "platform/Forms.h"
#include "views/FormBuilder.h"

namespace velomin::platform {
class BrowserPane;
}

namespace velomin::views {

class LogViewerForm : public platform::Form {
    Q_OBJECT
protected:
    LogViewerForm(const QString& formName, const QString& caption);

    FormBuilder& builder() { return ui_; }
    platform::BrowserPane* dirPane() const { return dirPane_; }
    platform::BrowserPane* logPane() const { return logPane_; }

    // Where a navigation of the directory pane goes.
    virtual DirRoute routeOf(const QString& url) const = 0;
    // Runs for every navigation that is no help page, before it is routed;
    // false lets it go ahead in the directory pane and nothing else happens.
    virtual bool mayRoute() { return true; }
    // The viewer's part of the load, after the window moved to the top left.
    virtual void loadViewer() {}

    void openInPanes(const QString& dirUrl, const QString& logUrl);
    // Asks the question (No preselected); Yes opens the delete command in the
    // log pane. The address is built before the question, with the date of
    // the click.
    void confirmDelete(const QString& question, const QString& deleteUrl);
    // "关闭", which asks first with Yes preselected.
    void addExitButton(Twips place);

    void formLoad() override;

private:
    void beforeDirNavigate(const QString& url, bool& cancel);

    FormBuilder ui_;
    platform::BrowserPane* dirPane_ = nullptr;
    platform::BrowserPane* logPane_ = nullptr;
};

}  // namespace velomin::views
