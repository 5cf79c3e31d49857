// The live monitor of a server that runs mod_kestoval.
#pragma once

#include "views/monitors/LiveMonitorForm.h"

namespace velomin::views {

class frmViewApacheLog : public LiveMonitorForm {
    Q_OBJECT
public:
    frmViewApacheLog();

protected:
    QString dataPageUrl(const QString& s) override;
    QString switchQuestion(MonitorSwitch command) const override;
    QString switchUrl(MonitorSwitch command, const QString& s) override;
};

}  // namespace velomin::views
