// The live monitor of a server that runs the IIS edition of the module.
#pragma once

#include "views/monitors/LiveMonitorForm.h"

namespace velomin::views {

class frmViewIIs : public LiveMonitorForm {
    Q_OBJECT
public:
    frmViewIIs();

    // The member site's page of per-site passwords, posted with the member
    // login into the browser pane; 1.
    int qivSetupIIsUser();

protected:
    QString dataPageUrl(const QString& s) override;
    void afterShownPage() override;
    QString switchQuestion(MonitorSwitch command) const override;
    QString switchUrl(MonitorSwitch command, const QString& s) override;
    void restart() override;
    bool passMemberGate() override;

private:
    IIsMonitorLogin login() const;
    void passwordSettings();
};

}  // namespace velomin::views
