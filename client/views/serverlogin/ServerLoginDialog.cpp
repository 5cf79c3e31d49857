/*
 * Builds and runs the shared server-login dialog. The constructor lays out every control from the
 * design, and the rules of the design's kind decide at run time what they do. formLoad finds the
 * caller window by name, places the dialog, and fills the boxes from the stored show type or from
 * settings. Choosing a show type rewrites the domain, user-name and index boxes and switches the
 * caller's server commands. OK checks the entries, writes them back, hands them to the caller and
 * saves them when the rules say so; saved servers live in saved_ only while the dialog is open.
 */
#include "views/serverlogin/ServerLoginDialog.h"

#include "core/AppState.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "platform/Twips.h"
#include "views/FormBuilder.h"
#include "views/FormNames.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <algorithm>

namespace velomin::views {
namespace {

using platform::Forms;

// Left column: labels, then boxes up to kLeftRight; the right column starts
// after the dividing line.
constexpr int kMargin = 240;
// All in twips. Rows start at 840 and step 480, so domain and user name sit at 840 and 1320. The
// index row, when present, is at 1800, which puts the password at 2280; without it the password is
// at 1800.
constexpr int kRowTop = 840;
constexpr int kRowStep = 480;
constexpr int kLeftRight = 6840;
constexpr int kLineX = 7080;
constexpr int kRightLeft = 7320;
constexpr int kButtonHeight = 495;
constexpr int kBoxHeight = 375;

// Shared by the row and the label-width measure, so both use the same text.
const QString kDomainLabel = QStringLiteral("服务器可访问域名：");

QString remarkText() {
    return QStringLiteral("特别说明：\r\n\r\n    这里的用户名和密码是指需要访问的服务器中 Kestoval.ini "
                          "设置的用户名和密码。密码填写密码原文，不是32个字符长度的MD5加密后的值。"
                          "若有不清楚的地方，请联系我们的客服人员，我们将热情为你解答！\r\n");
}

void setBox(QLineEdit* box, const BoxState& state) {
    box->setEnabled(state.enabled);
    box->setText(state.text);
}

}  // namespace

ServerLoginDialog::ServerLoginDialog(const ServerLoginDesign& design)
    : Form(design.formName), design_(design), rules_(RulesFor(design.kind)) {
    useFixedDialogFrame(design_.width, design_.height);
    setWindowTitle(design_.caption);
    build();
}

void ServerLoginDialog::build() {
    FormBuilder ui(this);
    // A kind with show types is a monitor: only monitors get the options frame, and the others get
    // the remark instead.
    const bool monitor = !rules_.showTypes.isEmpty();
    const int buttonTop = design_.height - 840;
    // Labels and boxes alike; the boxes start where the longest label ends
    // in the font that the system gives for it.
    const QFont boxFont = FormBuilder::songTi(12);
    const QString indexLabel = QStringLiteral("IIS站点索引编号：");
    QStringList labels{kDomainLabel, design_.userNameLabel, design_.passWordLabel};
    if (rules_.hasIIsIndex) labels << indexLabel;
    // The label column starts at 2400 twips for monitors or 3120 otherwise. It widens to the
    // widest label measured in that font, plus 2 pixels.
    int labelWidth = monitor ? 2400 : 3120;
    for (const QString& text : labels)
        labelWidth = std::max(labelWidth, platform::pixelsToTwips(QFontMetrics(boxFont).horizontalAdvance(text) + 2));
    // For example, with short labels 240 + 3120 + 120 puts the boxes at 3480.
    const int boxLeft = kMargin + labelWidth + 120;

    QLabel* title = ui.label(design_.titleLabel, design_.title, {kMargin, 240, kLeftRight - kMargin, 420});
    title->setFont(FormBuilder::songTi(14));

    int top = kRowTop;
    // Each call places one label and box at the current top and then moves top down a row, so the
    // order of the calls below is the order on screen.
    const auto row = [&](const char* labelName, const QString& text, const char* boxName, bool password) {
        ui.label(labelName, text, {kMargin, top, labelWidth, kBoxHeight})->setFont(boxFont);
        const Twips place{boxLeft, top, kLeftRight - boxLeft, kBoxHeight};
        QLineEdit* box = password ? ui.passwordBox(boxName, place) : ui.textBox(boxName, place);
        box->setFont(boxFont);
        top += kRowStep;
        return box;
    };
    dn_ = row("Label1", kDomainLabel, design_.dnBox, false);
    userName_ = row("Label2", design_.userNameLabel, design_.userNameBox, false);
    if (rules_.hasIIsIndex) iisIndex_ = row("Label4", indexLabel, "txtIIsIndex", false);
    passWord_ = row("Label3", design_.passWordLabel, design_.passWordBox, true);

    // A 120-twip gap separates the last box row from the frame or remark.
    top += 120;
    if (monitor) {
        auto* frame = new QGroupBox(this);
        frame->setObjectName(QStringLiteral("Frame1"));
        const int n = static_cast<int>(rules_.showTypes.size());
        // The frame grows with the show types: 3 options give 3 × 480 + 240 = 1680 twips.
        frame->setGeometry(platform::twipsRect(kMargin, top, kLeftRight - kMargin, n * kRowStep + 240));
        FormBuilder inFrame(frame);
        for (int i = 0; i < n; ++i) {
            const int type = rules_.showTypes[i];
            // Type 1's option is plain optShowType; other types get their number appended, so type
            // 3 gives optShowType3.
            const QByteArray name = type == 1 ? QByteArray("optShowType") : "optShowType" + QByteArray::number(type);
            // value(i) yields an empty caption when the design lists fewer captions than the rules
            // have types.
            QRadioButton* o = inFrame.option(name.constData(), design_.showTypeCaptions.value(i),
                                             {120, 180 + i * kRowStep, kLeftRight - kMargin - 240, 360});
            // Each option passes its type, not its index, so selectShowType works by type.
            connect(o, &QRadioButton::clicked, this, [this, type] { selectShowType(type); });
            options_.append(o);
        }
    } else {
        auto* remark = new QPlainTextEdit(remarkText(), this);
        remark->setObjectName(QStringLiteral("txtRemark"));
        remark->setReadOnly(true);
        remark->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The remark fills the space from the current top down to 240 twips above the button row.
        remark->setGeometry(platform::twipsRect(kMargin, top, kLeftRight - kMargin, buttonTop - 240 - top));
    }

    QPushButton* ok = ui.button(design_.okButton, QStringLiteral("登录"), {1560, buttonTop, 1335, kButtonHeight});
    connect(ok, &QPushButton::clicked, this, &ServerLoginDialog::onOk);
    QPushButton* cancel = ui.button("cmdExit", QStringLiteral("取消"), {3840, buttonTop, 1335, kButtonHeight});
    connect(cancel, &QPushButton::clicked, this, &ServerLoginDialog::onCancel);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(platform::twipsRect(kLineX, 120, 30, design_.height - 240));

    const int rightWidth = design_.width - kRightLeft - kMargin;
    ui.label("lblUserPass", QStringLiteral("当前保存的用户信息："), {kRightLeft, 240, rightWidth, 300});
    // The list ends 120 twips above the button row, which sits 840 twips above the dialog's
    // bottom.
    lstUserPass_ = ui.list("lstUserPass", {kRightLeft, 600, rightWidth, buttonTop - 120 - 600});
    // Both signals are connected because clicking the row that is already current emits no
    // currentRowChanged, yet should still refill the boxes.
    connect(lstUserPass_, &QListWidget::currentRowChanged, this, &ServerLoginDialog::onSavedEntry);
    connect(lstUserPass_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { onSavedEntry(lstUserPass_->row(item)); });
    cmdGetUserInfo_ =
        ui.button("cmdGetUserInfo", QStringLiteral("读取用户数据"), {kRightLeft, buttonTop, 1815, kButtonHeight});
    connect(cmdGetUserInfo_, &QPushButton::clicked, this, &ServerLoginDialog::onGetUserInfo);
    cmdUserInfo_ = ui.button("cmdUserInfo", QStringLiteral("用户管理"),
                             {kRightLeft + 1815 + 240, buttonTop, 1815, kButtonHeight});
    connect(cmdUserInfo_, &QPushButton::clicked, this, &ServerLoginDialog::onUserInfo);
    // With Disabled both saved-server buttons stay off; NeedMemberLogin leaves them on and checks
    // the member login at click time.
    const bool savedServers = rules_.savedServerButtons != SavedServerButtons::Disabled;
    cmdGetUserInfo_->setEnabled(savedServers);
    cmdUserInfo_->setEnabled(savedServers);
}

void ServerLoginDialog::placeFirst() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    QRect around;
    switch (design_.place) {
    // The window system keeps its own position.
    case ServerLoginDesign::Place::WindowsDefault: return;
    case ServerLoginDesign::Place::CentreScreen:
        if (screen) around = screen->availableGeometry();
        break;
    case ServerLoginDesign::Place::CentreOwner:
        // Falls back to the screen when caller_ is null, is not a widget, or is hidden.
        if (auto* owner = dynamic_cast<QWidget*>(caller_); owner && owner->isVisible())
            around = owner->frameGeometry();
        else if (screen)
            around = screen->availableGeometry();
        break;
    }
    // An invalid rectangle, as with no primary screen, leaves the window where it is.
    if (!around.isValid()) return;
    QPoint at = around.center() - rect().center();
    // Centred on a small owner near the screen's edge it would leave the screen.
    if (screen) {
        const QRect room = screen->availableGeometry();
        // qMax keeps the upper bound from falling below the edge, so a dialog wider than the
        // screen lands at the left edge.
        at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() - width())));
        at.setY(qBound(room.top(), at.y(), qMax(room.top(), room.bottom() - height())));
    }
    move(at);
}

void ServerLoginDialog::formLoad() {
    // Null when the form found under callerName is missing or does not derive from
    // ServerLoginCaller; every use below tests for that.
    caller_ = dynamic_cast<ServerLoginCaller*>(Forms::form(design_.callerName));
    // Needs caller_ from the line above to centre on the owner.
    placeFirst();
    if (!rules_.showTypes.isEmpty()) {
        const int type = StoredShowType(design_.kind);
        // The caller learns the stored type even when this kind does not offer it. Only an offered
        // type is selected, which stores it again and switches the caller's commands.
        if (caller_) caller_->setShowType(type);
        if (OffersShowType(design_.kind, type)) selectShowType(type);
    } else {
        // Kinds without show types refill domain and user name from their rules' settings section,
        // the same keys onOk saves.
        dn_->setText(platform::GetSetting(rules_.section, QStringLiteral("dn")));
        userName_->setText(platform::GetSetting(rules_.section, QStringLiteral("username")));
    }
    if (rules_.passwordFromCaller && caller_) passWord_->setText(caller_->loginPassWord());
    // Fetched quietly (nShowErrMsg 0) for Always, and for WhenMemberLoggedIn only when nVipLoginOK
    // is 1.
    if (rules_.fetchAtLoad == SavedServersAtLoad::Always ||
        (rules_.fetchAtLoad == SavedServersAtLoad::WhenMemberLoggedIn && nVipLoginOK == 1))
        fillSavedServers(0);
}

void ServerLoginDialog::formUnload() {
    // Saved passwords live only while the dialog is open.
    filling_ = true;
    lstUserPass_->clear();
    WipeUserInfoRows(saved_);
    passWord_->clear();
}

void ServerLoginDialog::selectShowType(int showType) {
    // Only the matching option is checked; a type the rules lack unchecks all, and
    // selectedShowType then gives 0.
    for (int i = 0; i < options_.size(); ++i) options_[i]->setChecked(rules_.showTypes[i] == showType);
    const ShowTypeAction a = ShowTypeActionFor(design_.kind, showType);
    setBox(dn_, a.dn);
    setBox(userName_, a.userName);
    if (iisIndex_) setBox(iisIndex_, a.iisIndex);
    // Stored at every selection, including the one formLoad makes and the one a saved entry makes.
    StoreShowType(design_.kind, showType);
    if (caller_) caller_->setServerCommandsEnabled(a.serverCommandsEnabled);
}

// Maps the checked option back to its type by the shared index of options_ and the rules' types.
int ServerLoginDialog::selectedShowType() const {
    for (int i = 0; i < options_.size(); ++i)
        if (options_[i]->isChecked()) return rules_.showTypes[i];
    return 0;
}

int ServerLoginDialog::chkUserInfo() {
    ServerLoginEntries e{dn_->text(), userName_->text(), iisIndex_ ? iisIndex_->text() : QString(),
                         passWord_->text(), selectedShowType()};
    const EntryCheck check = velomin::chkUserInfo(design_.kind, e);
    // The checked entries are written back before the result is tested, so a failed check still
    // leaves them in the boxes.
    dn_->setText(e.dn);
    userName_->setText(e.userName);
    if (iisIndex_) iisIndex_->setText(e.iisIndex);
    passWord_->setText(e.passWord);
    if (check.ok) return 1;
    platform::MsgBox(check.message, platform::MsgIcon::Error);
    // Unchanged leaves the focus where it was.
    switch (check.focus) {
    case EntryBox::Dn: dn_->setFocus(); break;
    case EntryBox::UserName: userName_->setFocus(); break;
    case EntryBox::PassWord: passWord_->setFocus(); break;
    case EntryBox::Unchanged: break;
    }
    return 0;
}

void ServerLoginDialog::onOk() {
    if (chkUserInfo() != 1) return;
    // Without a caller the login is only checked and, where the rules say so, saved.
    if (caller_) {
        caller_->receiveServerLogin({dn_->text(), userName_->text(), passWord_->text(),
                                     iisIndex_ ? iisIndex_->text() : QString(), selectedShowType()});
        // setLoginOK comes after receiveServerLogin, so a caller that sees 1 already holds the
        // variables.
        caller_->setLoginOK(1);
    }
    if (rules_.savesOnOk) {
        platform::SaveSetting(rules_.section, QStringLiteral("dn"), dn_->text());
        platform::SaveSetting(rules_.section, QStringLiteral("username"), userName_->text());
    }
    close();
}

void ServerLoginDialog::onCancel() {
    // Only kinds whose rules clear it reset the flag; the rest leave nLoginOK as it was.
    if (rules_.cancelClearsLoginOK && caller_) caller_->setLoginOK(0);
    close();
}

void ServerLoginDialog::onSavedEntry(int row) {
    // filling_ blocks signals while the list is rebuilt or cleared. A row outside saved_, such as
    // -1 from an emptied list, is ignored.
    if (filling_ || row < 0 || row >= saved_.size()) return;
    // The show type is chosen before the texts, so the saved entry overwrites whatever texts that
    // type put in the boxes.
    if (rules_.hasIIsIndex) selectShowType(1);
    const UserInfoRow& r = saved_[row];
    dn_->setText(r.dn);
    userName_->setText(r.userName);
    passWord_->setText(r.passWord);
}

int ServerLoginDialog::fillSavedServers(int nShowErrMsg) {
    const int result = FetchSavedServers(nShowErrMsg, saved_);
    // Only a result of 1 rebuilds the list; other results return before it is touched.
    if (result != 1) return result;
    filling_ = true;
    lstUserPass_->clear();
    for (const UserInfoRow& r : saved_) lstUserPass_->addItem(UserInfoEntryText(r));
    filling_ = false;
    return result;
}

void ServerLoginDialog::onGetUserInfo() {
    // Without member login only the member-login dialog opens, and the fetch is not run after it
    // closes.
    if (rules_.savedServerButtons == SavedServerButtons::NeedMemberLogin && nVipLoginOK != 1) {
        Forms::showModal(formname::frmVipUserLogin);
        return;
    }
    fillSavedServers(1);
}

void ServerLoginDialog::onUserInfo() {
    if (rules_.savedServerButtons == SavedServerButtons::NeedMemberLogin && nVipLoginOK != 1) {
        Forms::showModal(formname::frmVipUserLogin);
        return;
    }
    Forms::showModal(formname::frmShowUserInfo);
}

}  // namespace velomin::views
