// Browses and deletes the hourly firewall logs of an Apache server that runs
// the module. Domain and password are typed into the window itself.
#pragma once

#include "views/logs/LogViewerForm.h"

class QLineEdit;

namespace velomin::views {

class frmApacheLogView : public LogViewerForm {
    Q_OBJECT
public:
    frmApacheLogView();

protected:
    DirRoute routeOf(const QString& url) const override;
    // The routing rule checks the boxes too, with their messages.
    bool mayRoute() override { return chkLoginInfo() == 1; }
    void loadViewer() override;

private:
    // Trims both boxes in place; 1 when they may be used (the domain is then
    // remembered), else 0 after an error box and with the focus on the box.
    int chkLoginInfo();
    QString commandUrl(LogCommand command) const;
    void openList();
    void openHelpPages(bool withVersion);

    QLineEdit* txtDn_;
    QLineEdit* txtPassWord_;
};

}  // namespace velomin::views
