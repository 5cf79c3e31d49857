/*
 * Member login dialog. formLoad reports the load to the login state, enables skipping only when
 * nVipSkipEnable is 1, and fills the boxes from the saved login. A login click checks the input,
 * which may rewrite both strings, then posts them to the ChkUserPass page. Only a LoggedIn answer
 * records the member, saves the login and closes. Skip, close and the two page buttons each report
 * their own way out before closing. The page buttons also send a member page to the pane of the
 * window named by nVipFormId. formUnload reports the unload.
 */
#include "views/memberlogin/frmVipUserLogin.h"

#include "core/AppState.h"
#include "core/HttpHelpers.h"
#include "core/MemberLogin.h"
#include "core/MemberLoginCheck.h"
#include "core/MemberLoginGate.h"
#include "platform/BrowserPane.h"
#include "views/FormBuilder.h"
#include "views/FormNames.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

namespace velomin::views {
namespace {

// The windows whose panes the member dialog may send to a member page, by
// nVipFormId. 3 (the dynamic-IP window) has none.
struct FormPane {
    // Matched against the global nVipFormId.
    int formId;
    const QString& form;
    // Object name of the pane, looked up with findChild in that window.
    const char* pane;
};

// Any nVipFormId other than 1, 2, 4 or 5 matches no entry, so a page button then only closes the
// dialog.
const FormPane kFormPanes[] = {
    {1, formname::frmqivKeyWordClient, "WebBrowser"},
    {2, formname::frmBatchSerLog, "WebBrowserIIsLog"},
    {4, formname::frmViewIIsLog, "WebBrowserLog"},
    {5, formname::frmViewIIs, "WebBrowserLog"},
};

void showBox(const LoginBox& box) {
    platform::MsgBox(box.text, box.icon);
}

}  // namespace

frmVipUserLogin::frmVipUserLogin() : Form(formname::frmVipUserLogin) {
    setWindowTitle(QStringLiteral("用户登录验证"));
    useFixedDialogFrame(6330, 3840);
    FormBuilder ui(this);

    // The title shows the member site's host in capitals, taken from the current site setting when
    // the dialog is built.
    const QString host = QUrl(CurrentSiteBases().member).host().toUpper();
    QLabel* title = ui.label("lblTitle", host + QStringLiteral(" 会员登录"), {120, 240, 6090, 480});
    title->setFont(FormBuilder::songTi(18));
    title->setAlignment(Qt::AlignCenter);

    const QFont boxFont = FormBuilder::songTi(12);
    QLabel* lblUserName = ui.label("lblUserName", QStringLiteral("用户名："), {360, 1050, 1080, 360});
    QLabel* lblPassWord = ui.label("lblPassWord", QStringLiteral("密　码："), {360, 1650, 1080, 360});
    txtVipUserName_ = ui.textBox("txtVipUserName", {1440, 990, 3000, 420});
    txtVipPassWord_ = ui.passwordBox("txtVipPassWord", {1440, 1590, 3000, 420});
    // The explicit list type is needed because the elements are QLabel* and QLineEdit*.
    for (QWidget* w : std::initializer_list<QWidget*>{lblUserName, lblPassWord, txtVipUserName_, txtVipPassWord_})
        w->setFont(boxFont);
    // Screen readers name each box by its label.
    lblUserName->setBuddy(txtVipUserName_);
    lblPassWord->setBuddy(txtVipPassWord_);
    QPushButton* cmdNewUserReg = ui.button("cmdNewUserReg", QStringLiteral("用户注册"), {4590, 960, 1335, 480});
    QPushButton* cmdGetPass = ui.button("cmdGetPass", QStringLiteral("找回密码"), {4590, 1560, 1335, 480});
    chkSavePass_ = ui.checkBox("chkSavePass", QStringLiteral("保存密码"), {1440, 2130, 1800, 360});

    QPushButton* cmdVipLogin = ui.button("cmdVipLogin", QStringLiteral("登录"), {960, 2880, 1215, 495});
    cmdSkipLogin_ = ui.button("cmdSkipLogin", QStringLiteral("取消"), {2557, 2880, 1215, 495});
    QPushButton* cmdExit = ui.button("cmdExit", QStringLiteral("关闭"), {4155, 2880, 1215, 495});
    // Made the default so Enter logs in.
    cmdVipLogin->setDefault(true);

    connect(cmdVipLogin, &QPushButton::clicked, this, &frmVipUserLogin::onCmdVipLoginClicked);
    connect(cmdSkipLogin_, &QPushButton::clicked, this, &frmVipUserLogin::onCmdSkipLoginClicked);
    connect(cmdExit, &QPushButton::clicked, this, &frmVipUserLogin::onCmdExitClicked);
    connect(cmdGetPass, &QPushButton::clicked, this, [this] { leaveForPage(MemberPage::UserGetPass2); });
    connect(cmdNewUserReg, &QPushButton::clicked, this, [this] { leaveForPage(MemberPage::NewUserReg); });
    // The choice is saved on each click of the box, even if the dialog is then left without a
    // login.
    connect(chkSavePass_, &QCheckBox::clicked, this, [](bool ticked) { SaveSavePasswordChoice(ticked); });
}

void frmVipUserLogin::formLoad() {
    LoginDialogLoaded();
    // Skip is offered only when the calling window set nVipSkipEnable to 1.
    cmdSkipLogin_->setEnabled(nVipSkipEnable == 1);
    const SavedMemberLogin saved = LoadSavedMemberLogin();
    txtVipUserName_->setText(saved.userName);
    txtVipPassWord_->setText(saved.passWord);
    chkSavePass_->setChecked(saved.savePassword);
    CentreOnScreen(this);
}

void frmVipUserLogin::formUnload() {
    LoginDialogUnloaded();
}

void frmVipUserLogin::onCmdVipLoginClicked() {
    QString userName = txtVipUserName_->text();
    QString passWord = txtVipPassWord_->text();
    // The check gets the two strings by name and they are written back to the boxes, so any change
    // it made shows there and is what gets posted.
    const LoginInput input = CheckLoginInput(userName, passWord);
    txtVipUserName_->setText(userName);
    txtVipPassWord_->setText(passWord);
    if (input != LoginInput::Ok) {
        showBox(LoginInputBox(input));
        (input == LoginInput::BadUserName ? txtVipUserName_ : txtVipPassWord_)->setFocus();
        return;
    }

    QString answer;
    const QString url = MemberPageUrl(MemberPage::ChkUserPass, nClientVersion, RandomTexts(1));
    // Each timeout is 3000; any result other than 1 counts as no answer and keeps the dialog open.
    if (qivPostMessage(url, QString::fromLatin1(MemberCheckBody(userName, passWord)), answer, 3000, 3000, 1) != 1) {
        showBox(LoginTimeoutBox());
        return;
    }
    const LoginAnswer result = ReadLoginAnswer(answer);
    // Each answer but LoggedIn shows its own box and keeps the dialog open for another try.
    if (result != LoginAnswer::LoggedIn) {
        showBox(LoginAnswerBox(result));
        return;
    }
    // The member is recorded first, then the login is saved according to the box, and only then
    // does the dialog close.
    MemberLoggedIn(userName, passWord);
    SaveMemberLogin(userName, passWord, chkSavePass_->isChecked());
    close();
}

void frmVipUserLogin::onCmdSkipLoginClicked() {
    // Skip and close report different ends to the login state before the dialog closes.
    LoginDialogSkipped();
    close();
}

void frmVipUserLogin::onCmdExitClicked() {
    LoginDialogClosed();
    close();
}

void frmVipUserLogin::leaveForPage(MemberPage page) {
    LoginDialogLeftForPage();
    for (const FormPane& fp : kFormPanes) {
        // The ids in the table are distinct, so at most one window gets the page.
        if (fp.formId != nVipFormId) continue;
        // Loads the window when it is not loaded; a window not built has no pane.
        platform::Form* form = platform::Forms::form(fp.form);
        if (auto* pane = form ? form->findChild<platform::BrowserPane*>(QString::fromLatin1(fp.pane)) : nullptr)
            pane->navigate(MemberPageUrl(page, nClientVersion, RandomTexts(1)));
    }
    // Closes whether or not a pane was found.
    close();
}

}  // namespace velomin::views
