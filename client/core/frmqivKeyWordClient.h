// The main window and start-up object of the client: it sets the client
// version, opens the member site's help page, checks the runtime components
// and opens every tool window modally.
#pragma once

#include "platform/BrowserPane.h"
#include "platform/Forms.h"

#include <QLabel>
#include <QPushButton>

namespace velomin {

class frmqivKeyWordClient : public platform::Form {
    Q_OBJECT
public:
    frmqivKeyWordClient();

    QLabel* lblTitle;
    QLabel* lblNotice;
    // Top row.
    QPushButton* cmdBatchSerLog;
    QPushButton* cmdDynIpView;
    QPushButton* cmdViewApache;
    QPushButton* cmdViewApacheLog;
    // Second row.
    QPushButton* cmdUserLogin;
    QPushButton* cmdRegNewUser;
    QPushButton* cmdKeyManage;
    QPushButton* cmdViewIIs;
    QPushButton* cmdViewIIsLog;
    QPushButton* cmdHelp;
    QPushButton* cmdExit;
    platform::BrowserPane* WebBrowser;

    void onCmdBatchSerLogClicked();
    void onCmdDynIpViewClicked();
    void onCmdViewApacheClicked();
    void onCmdViewApacheLogClicked();
    void onCmdUserLoginClicked();
    void onCmdRegNewUserClicked();
    void onCmdKeyManageClicked();
    void onCmdViewIIsClicked();
    void onCmdViewIIsLogClicked();
    void onCmdHelpClicked();
    void onCmdExitClicked();

    // The pane follows the window: the rest of its width and height less the
    // margins; a size the pane refuses leaves it as it was.
    void formResize();

protected:
    void formLoad() override;
    void formUnload() override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
};

}  // namespace velomin
