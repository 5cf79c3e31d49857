// The main window and start-up object of the client: it sets the client
// version, opens the member site's help page, checks the runtime components
// and opens every tool window modally.
#pragma once

#include "platform/Forms.h"

class QLabel;

namespace velomin::platform {
class BrowserPane;
}

namespace velomin::views {

class frmqivKeyWordClient : public platform::Form {
    Q_OBJECT
public:
    frmqivKeyWordClient();

protected:
    void formLoad() override;
    void formUnload() override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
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

    QLabel* lblNotice_;
    platform::BrowserPane* WebBrowser_;
};

}  // namespace velomin::views
