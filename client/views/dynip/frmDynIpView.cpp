/*
 * Lists the addresses that one server blocked dynamically and deletes all of them, over a login
 * held only in this window. login() passes the member gate and shows the server-login dialog
 * modally. nLoginOK_ is only changed from outside this file through setLoginOK, so a non-zero
 * value after the dialog means a login was reported. receiveServerLogin stores the domain, user
 * name and password. runCommand turns them into a digest-signed address, sends it, and classifies
 * the answer. It then sets nLoginSucc_, which refresh and deleteAll require to be 1.
 */
#include "views/dynip/frmDynIpView.h"

#include "core/Digests.h"
#include "core/HttpHelpers.h"
#include "core/MemberLogin.h"
#include "core/OutsideServices.h"
#include "platform/ClockRandom.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "platform/Twips.h"
#include "views/FormBuilder.h"
#include "views/FormNames.h"
#include "views/RowList.h"
#include "views/memberlogin/MemberLoginGate.h"

#include <QPushButton>

namespace velomin::views {
namespace {

// Settings section that takes the domain and user name of an accepted answer; the password is
// never written to it.
const QString kSection = QStringLiteral("blockdynip");
// Passed for both timeout arguments of qivGetMessage, 10000 ms each.
constexpr int kTimeoutMs = 10000;

// Widths are in twips like every geometry here; RefBlockDynIpList fills the first cell with the
// item number and the rest from item.columns, so a row's cells must follow this order.
const QList<RowListColumn> kColumns = {
    {QStringLiteral("序号"), 600, Qt::AlignLeft, kFullRowNumber},
    {QStringLiteral("时间"), 2000, Qt::AlignLeft, kFullDateTime},
    {QStringLiteral("IP"), 1500, Qt::AlignLeft, kFullIPv4},
    {QStringLiteral("域名"), 2000},
    {QStringLiteral("关键字"), 2000},
    {QStringLiteral("说明"), 2000},
    {QStringLiteral("URL"), 8000},
};

// Shown when refresh or delete is asked for while nLoginSucc_ is not 1.
void askToLogInFirst() {
    platform::MsgBox(QStringLiteral("请先登录"), platform::MsgIcon::Information);
}

}  // namespace

frmDynIpView::frmDynIpView() : Form(formname::frmDynIpView) {
    setWindowTitle(QStringLiteral("动态IP地址管理维护"));
    FormBuilder ui(this);
    ui.windowSize(11910, 7725);
    ui.labelSizedToText("Label1", QStringLiteral("服务器动态拦截IP地址管理"), 3600, 240, FormBuilder::songTi(15));
    // Built directly rather than through FormBuilder, so its place is converted from twips with
    // twipsRect.
    lvwDynIpView_ = new RowListView(this);
    lvwDynIpView_->setObjectName(QStringLiteral("lvwDynIpView"));
    lvwDynIpView_->setGeometry(platform::twipsRect(120, 840, 11655, 5775));
    QPushButton* loginButton = ui.button("cmdUserLogin", QStringLiteral("登录"), {360, 6960, 2055, 495});
    cmdRefBlockDynIp_ = ui.button("cmdRefBlockDynIp", QStringLiteral("刷新"), {2640, 6960, 2055, 495});
    cmdDelAllBlockDynIp_ = ui.button("cmdDelAllBlockDynIp", QStringLiteral("删除全部IP地址"), {4920, 6960, 2055, 495});
    // Shown as designed; a click does nothing.
    cmdDelBlockDynIp_ = ui.button("cmdDelBlockDynIp", QStringLiteral("删除当前选择IP地址"), {7200, 6960, 2055, 495});
    ui.exitButton("cmdExit", QStringLiteral("关闭"), {9480, 6960, 2055, 495});

    connect(loginButton, &QPushButton::clicked, this, &frmDynIpView::login);
    connect(cmdRefBlockDynIp_, &QPushButton::clicked, this, &frmDynIpView::refresh);
    connect(cmdDelAllBlockDynIp_, &QPushButton::clicked, this, &frmDynIpView::deleteAll);
}

// Runs on each load, so a reopened window forgets the previous server login, both flags and the
// list columns, and starts logged out.
void frmDynIpView::formLoad() {
    CentreOnScreen(this);
    strDn_.clear();
    strUserName_.clear();
    strPassWord_.clear();
    // The buttons stay off until login() gets a login from the dialog or runCommand accepts a Show
    // answer.
    setButtonsEnabled(false);
    lvwDynIpView_->setVisible(true);
    lvwDynIpView_->setColumns(kColumns);
    nLoginOK_ = 0;
    nLoginSucc_ = 0;
}

void frmDynIpView::receiveServerLogin(const ServerLogin& login) {
    strDn_ = login.dn;
    strUserName_ = login.userName;
    strPassWord_ = login.passWord;
}

void frmDynIpView::setButtonsEnabled(bool enabled) {
    // Covers all three tool buttons, including the one without a handler.
    for (QPushButton* b : {cmdRefBlockDynIp_, cmdDelAllBlockDynIp_, cmdDelBlockDynIp_}) b->setEnabled(enabled);
}

void frmDynIpView::login() {
    // A refused gate leaves the flags, the login and the buttons untouched.
    if (!MemberLoginGate(GateCaller::DynIpWindow)) return;
    // Cleared before the dialog so that only a setLoginOK made during this dialog counts.
    nLoginOK_ = 0;
    platform::Forms::showModal(formname::frmDynIpUserLogin);
    // A cancelled dialog leaves the earlier login in place.
    if (nLoginOK_ == 0) return;
    // Enabled before the first request; a password error on that Show turns them off again in
    // runCommand.
    setButtonsEnabled(true);
    RefBlockDynIpList();
}

// nLoginSucc_ is set only in runCommand, so a refresh works only after the server accepted the
// login once.
void frmDynIpView::refresh() {
    if (nLoginSucc_ == 1)
        RefBlockDynIpList();
    else
        askToLogInFirst();
}

void frmDynIpView::deleteAll() {
    if (nLoginSucc_ != 1) {
        askToLogInFirst();
        return;
    }
    // No is preselected; any answer but Yes cancels the delete.
    if (platform::MsgBox(QStringLiteral("确定删除所有动态拦截的IP地址吗？"), platform::MsgIcon::Question,
                         platform::MsgButtons::YesNo, platform::MsgAnswer::No) != platform::MsgAnswer::Yes)
        return;
    // The list is fetched again whatever the delete returned, so the view shows the server's state
    // after the attempt.
    DelAllBlockDynIp();
    RefBlockDynIpList();
}

DynIpOutcome frmDynIpView::runCommand(DynIpCommand command, QString& answer) {
    // The digest takes today's date, so a login accepted yesterday is signed anew on every
    // command.
    const QString digest = IIsCmdDigest(strUserName_, strPassWord_, platform::Today());
    const QString url = KeyWordLogUrl(
        strDn_, digest, command == DynIpCommand::Show ? KeyWordLogCommand::DynIpShow : KeyWordLogCommand::DynIpDelAll,
        RandomTexts(1));
    // The raw result code goes to ClassifyDynIpAnswer together with the answer, so a failed
    // transfer is classified there as well.
    const int result = qivGetMessage(url, QString(), answer, kTimeoutMs, kTimeoutMs);
    const DynIpOutcome outcome = ClassifyDynIpAnswer(command, result, answer);

    // A password error logs out; only a Show also turns the buttons off, while after DeleteAll the
    // Show that follows in deleteAll does it.
    if (outcome == DynIpOutcome::PasswordError) {
        nLoginSucc_ = 0;
        if (command == DynIpCommand::Show) setButtonsEnabled(false);
    } else if (IsAcceptedDynIpOutcome(outcome)) {
        // Only accepted outcomes store the domain and user name, so a failed login never
        // overwrites the stored values.
        platform::SaveSetting(kSection, QStringLiteral("dn"), strDn_);
        platform::SaveSetting(kSection, QStringLiteral("username"), strUserName_);
        nLoginSucc_ = 1;
        if (command == DynIpCommand::Show) setButtonsEnabled(true);
    }
    const QString message = DynIpOutcomeMessage(outcome);
    // An empty text means the outcome is silent; every other message uses the question icon.
    if (!message.isEmpty()) platform::MsgBox(message, platform::MsgIcon::Question);
    return outcome;
}

int frmDynIpView::RefBlockDynIpList() {
    QString answer;
    // For any other outcome the rows already shown stay as they were.
    if (runCommand(DynIpCommand::Show, answer) != DynIpOutcome::ListComplete) return 0;
    QList<QStringList> rows;
    for (const DynIpItem& item : ParseBlockDynIpRows(answer)) rows.append(QStringList{item.number} + item.columns);
    // Cleared and refilled in one step, so the list holds exactly the rows of this answer.
    lvwDynIpView_->rows()->clear();
    lvwDynIpView_->rows()->appendRows(rows);
    return 1;
}

int frmDynIpView::DelAllBlockDynIp() {
    QString answer;
    // 1 only for Deleted; the message for other outcomes was already shown in runCommand.
    return runCommand(DynIpCommand::DeleteAll, answer) == DynIpOutcome::Deleted ? 1 : 0;
}

}  // namespace velomin::views
