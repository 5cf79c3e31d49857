// The live script monitors: a window that lists the requests a server module
// is running or has just finished, refreshed by hand or on a timer, with five
// buttons that switch the module's recording. The list and a browser pane
// share one area; the pane shows help and the switches' answers.
//
// frmViewApacheLog and frmViewIIs fill the hooks where they differ: their
// layout (Design), the data page's address, what follows a shown page, the
// switch questions and addresses, the restart, and the member login gate.
// Both are the callers of their server-login dialogs.
#pragma once

#include "core/MonitorPages.h"
#include "core/OutsideServices.h"
#include "platform/Forms.h"
#include "views/FormBuilder.h"
#include "views/serverlogin/ServerLoginCaller.h"

#include <QDate>
#include <QList>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace velomin::platform {
class BrowserPane;
}

namespace velomin::views {

class RowListView;

// The monitor's public variables.
struct MonitorState {
    int AutoRefPage = 0;  // -1 while automatic refresh is on
    QString strUserName;
    QString strPassWord;  // in memory only
    QString strIIsIndex;
    QString strDn;
    int strShowType = 0;
    int lngViewIIsLogType = 0;
    int nLoginOK = 0;
    int nLoginSucc = 0;
};

enum class MonitorSwitch { BeginRead, StopRead, ScriptAll, ScriptProg, Restart };

class LiveMonitorForm : public platform::Form, public ServerLoginCaller {
    Q_OBJECT
public:
    // A text box between two labels.
    struct SettingBox {
        const char* name;
        const char16_t* before;
        const char16_t* after;
        Twips place;
        const char* initial;
    };

    struct Design {
        MonitorKind kind;
        QString caption;
        QString banner;
        int bannerLeft;
        int bannerTop;
        double boxFontPoints;
        MemberPage helpPage;
        QString loginDialog;
        int stageColumnWidth;
        Twips cmdUserLogin, cmdHelpMe, cmdExit;
        Twips cmdBeginReadIIsLog, cmdStopReadIIsLog, cmdScriptAll, cmdScriptProg, cmdReStart;
        Twips cmdRefFile, cmdStopRefPage, cmdUserRefPage;
        QList<SettingBox> boxes;  // txtScriptTime and txtRefTime first
    };

    const MonitorState& state() const { return state_; }

    // Fetches and shows one data page; 1 when it was shown, else 0 after the
    // failure's own message.
    int RefIIsLogPage();

    // ServerLoginCaller
    void receiveServerLogin(const ServerLogin& login) override;
    void setLoginOK(int value) override;
    void setServerCommandsEnabled(bool enabled) override;
    void setShowType(int showType) override;
    QString loginPassWord() const override;

protected:
    LiveMonitorForm(const QString& formName, const Design& design);

    MonitorState& vars() { return state_; }
    FormBuilder& builder() { return ui_; }
    platform::BrowserPane* browserPane() const { return WebBrowserLog_; }
    QLineEdit* box(const char* name) const;

    // The data page's address; a null string when nothing is to be sent
    // (the hook has said why).
    virtual QString dataPageUrl(const QString& s) = 0;
    // After a shown page, before RefIIsLogPage reports success.
    virtual void afterShownPage() {}
    virtual QString switchQuestion(MonitorSwitch command) const = 0;
    virtual QString switchUrl(MonitorSwitch command, const QString& s) = 0;
    // cmdReStart; by default the restart switch like the other four.
    virtual void restart() { runSwitch(MonitorSwitch::Restart); }
    // Before the server-login dialog; false abandons the login flow.
    virtual bool passMemberGate() { return true; }

    // Asks, stops automatic refresh, shows the pane and loads the command.
    void runSwitch(MonitorSwitch command);
    void showSwitchAnswer(const QString& url);

    void stopAutoRefresh();
    void showBrowserPane();
    void showList();
    // Runs the timer every that many seconds; 0 stops it.
    void startTimer(int seconds);
    void navigateHelp();

    void formLoad() override;
    void formUnload() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void loginFlow();
    int chkViewSet();
    void manualRefresh();
    void startAutoRefresh();
    void stopAutoRefreshClicked();
    void timerTick();
    void openSelectedRow();
    void help();

    Design design_;
    MonitorState state_;
    FormBuilder ui_;
    // Set while a data page or the login flow runs: their modal boxes and
    // dialogs let timer ticks through, which must not stack further requests.
    int busy_ = 0;

    QPushButton* cmdBeginReadIIsLog_ = nullptr;
    QPushButton* cmdStopReadIIsLog_ = nullptr;
    QPushButton* cmdScriptAll_ = nullptr;
    QPushButton* cmdScriptProg_ = nullptr;
    QLabel* lblViewIIsLog_ = nullptr;
    RowListView* lvwViewIIsLog_ = nullptr;
    platform::BrowserPane* WebBrowserLog_ = nullptr;
    QTimer* tmrRefPage_ = nullptr;
};

}  // namespace velomin::views
