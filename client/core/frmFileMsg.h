// The install hint shown at start-up when runtime components are missing.
#pragma once

#include "platform/Forms.h"

#include <QLabel>
#include <QPushButton>

namespace velomin {

class frmFileMsg : public platform::Form {
    Q_OBJECT
public:
    frmFileMsg();

    QLabel* imgFileHelp;
    QPushButton* cmdFilePage;
    QPushButton* cmdSetupMsg;

    static QString HintText();

    void onCmdFilePageClicked();
    void onCmdSetupMsgClicked();

protected:
    void formLoad() override;
};

}  // namespace velomin
