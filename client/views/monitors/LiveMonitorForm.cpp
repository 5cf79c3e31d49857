/*
 * Runs the live monitor window shared by both server kinds. buildControls lays out the window from
 * the Design and wires each button to a private handler; formLoad resets the state and loads the
 * help page. A query goes through loginFlow, then chkViewSet, then RefIIsLogPage, which asks the
 * subclass hook for the data address, fetches it and fills the list. The refresh button calls
 * RefIIsLogPage directly once nLoginSucc is 1, and so does every timer tick. busy_ keeps ticks
 * from starting a request while another request or dialog runs.
 */
#include "views/monitors/LiveMonitorForm.h"

#include "core/AppState.h"
#include "core/Digests.h"
#include "core/HttpHelpers.h"
#include "core/ViewSettings.h"
#include "platform/BrowserPane.h"
#include "platform/ClockRandom.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/Twips.h"
#include "views/RowList.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace velomin::views {
namespace {

using platform::MsgBox;
using platform::MsgIcon;

// Both timeouts go to qivGetMessage; the receive timeout also bounds the pane's page loads.
constexpr int kSendTimeoutMs = 5000;
constexpr int kReceiveTimeoutMs = 45000;
constexpr int kLabelGapTwips = 60;

// Raises the counter for its lifetime, so every return path lowers it again. Scopes nest: a login
// flow that reaches RefIIsLogPage counts 1, then 2, then back to 0.
class BusyScope {
public:
    explicit BusyScope(int& busy) : busy_(busy) { ++busy_; }
    ~BusyScope() { --busy_; }

private:
    int& busy_;
};

// A fresh random text for each address, drawn from the platform random source.
QString randomText() {
    return RandomText(platform::Rnd());
}

}  // namespace

LiveMonitorForm::LiveMonitorForm(const QString& formName, const Design& design)
    : Form(formName), design_(design), ui_(this) {
    buildControls();
}

void LiveMonitorForm::buildControls() {
    setWindowTitle(design_.caption);
    ui_.windowSize(15240, 10665);

    QPushButton* login = ui_.button("cmdUserLogin", QStringLiteral("登录 - 查询"), design_.cmdUserLogin);
    connect(login, &QPushButton::clicked, this, [this] { loginFlow(); });
    QPushButton* helpMe = ui_.button("cmdHelpMe", QStringLiteral("使用说明"), design_.cmdHelpMe);
    connect(helpMe, &QPushButton::clicked, this, [this] { help(); });
    ui_.exitButton("cmdExit", QStringLiteral("关闭"), design_.cmdExit,
                   ExitQuestion{QStringLiteral("确定关闭当前窗口吗？"), platform::MsgAnswer::Yes});

    const struct {
        QPushButton** control;
        const char* name;
        const char16_t* caption;
        Twips place;
        MonitorSwitch command;
    } switches[] = {
        {&cmdBeginReadIIsLog_, "cmdBeginReadIIsLog", u"开始处理", design_.cmdBeginReadIIsLog, MonitorSwitch::BeginRead},
        {&cmdStopReadIIsLog_, "cmdStopReadIIsLog", u"停止处理", design_.cmdStopReadIIsLog, MonitorSwitch::StopRead},
        {&cmdScriptAll_, "cmdScriptAll", u"显示所有脚本", design_.cmdScriptAll, MonitorSwitch::ScriptAll},
        {&cmdScriptProg_, "cmdScriptProg", u"显示程序脚本", design_.cmdScriptProg, MonitorSwitch::ScriptProg},
    };
    // Each row stores its new button through the control pointer, filling the member field that
    // setServerCommandsEnabled later walks; each button captures its command by value.
    for (const auto& s : switches) {
        *s.control = ui_.button(s.name, QString::fromUtf16(s.caption), s.place);
        const MonitorSwitch command = s.command;
        connect(*s.control, &QPushButton::clicked, this, [this, command] { runSwitch(command); });
    }
    QPushButton* reStart = ui_.button("cmdReStart", QStringLiteral("重新统计"), design_.cmdReStart);
    connect(reStart, &QPushButton::clicked, this, [this] { restart(); });
    QPushButton* refFile = ui_.button("cmdRefFile", QStringLiteral("启动自动刷新"), design_.cmdRefFile);
    connect(refFile, &QPushButton::clicked, this, [this] { startAutoRefresh(); });
    QPushButton* stopRef = ui_.button("cmdStopRefPage", QStringLiteral("停止自动刷新"), design_.cmdStopRefPage);
    connect(stopRef, &QPushButton::clicked, this, [this] { stopAutoRefreshClicked(); });
    QPushButton* userRef = ui_.button("cmdUserRefPage", QStringLiteral("刷新页面"), design_.cmdUserRefPage);
    connect(userRef, &QPushButton::clicked, this, [this] { manualRefresh(); });

    // Each box sits between its two labels, centred on the box's height.
    const QFont boxFont = FormBuilder::songTi(design_.boxFontPoints);
    // Relies on boxes listing txtScriptTime and txtRefTime, which chkViewSet and startAutoRefresh
    // look up by name.
    for (const SettingBox& b : design_.boxes) {
        QLineEdit* text = ui_.textBox(b.name, b.place);
        text->setFont(boxFont);
        text->setText(QString::fromLatin1(b.initial));
        const QRect at = text->geometry();
        const int gap = platform::twipsToPixels(kLabelGapTwips);
        // Drops the first three characters, so txtRefTime gives the labels lblRefTimeBefore and
        // lblRefTimeAfter.
        const QString name = QString::fromLatin1(b.name).mid(3);
        QLabel* before = ui_.labelSizedToText(("lbl" + name + "Before").toLatin1().constData(),
                                              QString::fromUtf16(b.before), 0, 0, boxFont);
        // The before label ends one gap left of the box; with a 21-pixel box and a 15-pixel label,
        // the top offset is (21 - 15) / 2 = 3.
        before->move(at.left() - gap - before->width(), at.top() + (at.height() - before->height()) / 2);
        QLabel* after = ui_.labelSizedToText(("lbl" + name + "After").toLatin1().constData(),
                                             QString::fromUtf16(b.after), 0, 0, boxFont);
        // QRect::right() is the last pixel column, so +1 starts just past the box.
        after->move(at.right() + 1 + gap, at.top() + (at.height() - after->height()) / 2);
    }

    ui_.labelSizedToText("lblBanner", design_.banner, design_.bannerLeft, design_.bannerTop, FormBuilder::songTi(18));

    // The list and the pane cover the same area from 1680 twips down; showList and showBrowserPane
    // swap which one is visible.
    lvwViewIIsLog_ = new RowListView(this);
    lvwViewIIsLog_->setObjectName(QStringLiteral("lvwViewIIsLog"));
    lvwViewIIsLog_->setGeometry(platform::twipsRect(0, 1680, 15255, 8535));
    connect(lvwViewIIsLog_, &RowListView::listDoubleClicked, this, [this] { openSelectedRow(); });

    WebBrowserLog_ = ui_.browserPane("WebBrowserLog", {0, 1680, 15255, 8895});
    // The pane waits for the server as long as the window's own requests do.
    WebBrowserLog_->setLoadTimeoutMs(kReceiveTimeoutMs);

    lblViewIIsLog_ = ui_.labelSizedToText("lblViewIIsLog", QStringLiteral("IIS下载数据说明..."), 8880, 10320, font());

    tmrRefPage_ = new QTimer(this);
    tmrRefPage_->setObjectName(QStringLiteral("tmrRefPage"));
    connect(tmrRefPage_, &QTimer::timeout, this, [this] { timerTick(); });
}

QLineEdit* LiveMonitorForm::box(const char* name) const {
    return findChild<QLineEdit*>(QString::fromLatin1(name));
}

void LiveMonitorForm::formLoad() {
    move(0, 0);
    // Each opening starts without a server login; the server switches stay disabled until
    // setServerCommandsEnabled(true) arrives through ServerLoginCaller.
    state_.strUserName.clear();
    state_.strPassWord.clear();
    state_.strIIsIndex.clear();
    state_.strDn.clear();
    state_.strShowType = 0;
    lblViewIIsLog_->clear();
    lblViewIIsLog_->adjustSize();
    setServerCommandsEnabled(false);
    lvwViewIIsLog_->hide();
    lvwViewIIsLog_->setColumns({
        {QStringLiteral("序号"), 600, Qt::AlignLeft, kFullRowNumber},
        {QStringLiteral("时间"), 2000, Qt::AlignLeft, kFullDateTime},
        {QStringLiteral("IP"), 1600, Qt::AlignLeft, kFullIPv4},
        {QStringLiteral("方式"), 600},
        {QStringLiteral("URL"), 8000},
        // Seven digits at most, as the rows are built.
        {QStringLiteral("执行时间"), 1118, Qt::AlignRight, QStringLiteral("9999999 ms")},
        {QStringLiteral("HTTP状态"), design_.stageColumnWidth},
    });
    state_.lngViewIIsLogType = 2;
    navigateHelp();
    // Both flags start at 0, so the first refresh goes through loginFlow.
    state_.nLoginOK = 0;
    state_.nLoginSucc = 0;
}

void LiveMonitorForm::formUnload() {
    // Stops the timer so that no tick reaches a window being unloaded.
    tmrRefPage_->stop();
}

void LiveMonitorForm::closeEvent(QCloseEvent* event) {
    // The title bar closes without a question.
    event->accept();
    unloadForm();
}

void LiveMonitorForm::navigateHelp() {
    WebBrowserLog_->navigate(MemberPageUrl(design_.helpPage, nClientVersion, randomText()));
}

void LiveMonitorForm::showBrowserPane() {
    lvwViewIIsLog_->hide();
    WebBrowserLog_->setVisible(true);
}

void LiveMonitorForm::showList() {
    lvwViewIIsLog_->show();
    WebBrowserLog_->setVisible(false);
}

void LiveMonitorForm::stopAutoRefresh() {
    state_.AutoRefPage = 0;
    tmrRefPage_->stop();
}

void LiveMonitorForm::startTimer(int seconds) {
    // A zero interval would fire on every turn of the event loop: no timer.
    if (seconds <= 0) {
        tmrRefPage_->stop();
        return;
    }
    // 30 seconds gives a 30000 ms interval.
    tmrRefPage_->start(seconds * 1000);
}

void LiveMonitorForm::loginFlow() {
    // busy_ is held across the modal dialogs below, so ticks that arrive meanwhile are skipped.
    BusyScope busy(busy_);
    lblViewIIsLog_->clear();
    lblViewIIsLog_->adjustSize();
    if (!passMemberGate()) return;
    // Reset so that only the dialog, through setLoginOK, can mark a login; when it stays 0 the
    // dialog was left without one and the pane comes back.
    state_.nLoginOK = 0;
    platform::Forms::showModal(design_.loginDialog);
    if (state_.nLoginOK == 0) {
        showBrowserPane();
        return;
    }
    if (chkViewSet() != 1) return;
    // With a login but no password, the dialog is offered once more; if the password is still
    // empty, the flow ends without a request.
    if (state_.strPassWord.isEmpty()) {
        platform::Forms::showModal(design_.loginDialog);
        if (state_.strPassWord.isEmpty()) return;
    }
    RefIIsLogPage();
}

int LiveMonitorForm::chkViewSet() {
    const bool apache = design_.kind == MonitorKind::Apache;
    QLineEdit* scriptTime = box("txtScriptTime");
    QLineEdit* refTime = box("txtRefTime");
    QLineEdit* logRefTime = apache ? box("txtLogRefTime") : nullptr;
    QLineEdit* showNum = apache ? box("txtShowNum") : nullptr;
    // The log-refresh and count boxes exist only for Apache; for IIS they are passed as empty
    // strings.
    ViewSettingTexts texts{scriptTime->text(), refTime->text(), logRefTime ? logRefTime->text() : QString(),
                           showNum ? showNum->text() : QString()};
    const std::optional<ViewCheckFailure> failure = CheckViewSettings(texts, apache);
    // CheckViewSettings may rewrite the texts; they go back into the boxes whether or not a check
    // failed.
    scriptTime->setText(texts.scriptTime);
    refTime->setText(texts.refTime);
    if (apache) {
        logRefTime->setText(texts.logRefTime);
        showNum->setText(texts.showNum);
    }
    if (!failure) return 1;
    MsgBox(failure->message, MsgIcon::Error);
    QLineEdit* focus = scriptTime;
    switch (failure->box) {
        case ViewBox::ScriptTime: focus = scriptTime; break;
        case ViewBox::RefTime: focus = refTime; break;
        case ViewBox::LogRefTime: focus = logRefTime; break;
        case ViewBox::ShowNum: focus = showNum; break;
    }
    // For IIS, logRefTime and showNum are null, so a failure naming them leaves the focus where it
    // was.
    if (focus) focus->setFocus();
    return 0;
}

int LiveMonitorForm::RefIIsLogPage() {
    BusyScope busy(busy_);
    // The list is shown before the request, so it replaces the pane even when the request fails.
    showList();
    const QString url = dataPageUrl(randomText());
    // A null address means the hook has already told the user why; nothing is sent.
    if (url.isNull()) return 0;
    QString answer;
    const int result = qivGetMessage(url, QString(), answer, kSendTimeoutMs, kReceiveTimeoutMs);
    // The note under the list is set whatever the outcome.
    lblViewIIsLog_->setText(DataPageNote());
    lblViewIIsLog_->adjustSize();
    const DataAnswer outcome = ClassifyDataAnswer(result, answer);
    // Any outcome but Data is reported with the trimmed domain and returns 0, leaving nLoginSucc
    // as it was; after an earlier success, later refreshes still skip the login dialog.
    if (outcome != DataAnswer::Data) {
        MsgBox(DataAnswerMessage(design_.kind, outcome, TrimSpaces(state_.strDn)), MsgIcon::Question);
        return 0;
    }
    state_.nLoginOK = 1;
    state_.nLoginSucc = 1;
    const QList<QStringList> items = DataPageItems(design_.kind, answer);
    showList();
    // Old rows are cleared first, so the list shows only this page's items.
    lvwViewIIsLog_->rows()->clear();
    lvwViewIIsLog_->rows()->appendRows(items);
    showList();
    afterShownPage();
    return 1;
}

void LiveMonitorForm::manualRefresh() {
    // nLoginSucc becomes 1 only after a page was shown, so later refreshes reuse the stored login.
    if (state_.nLoginSucc == 1) {
        RefIIsLogPage();
    } else {
        loginFlow();
    }
}

void LiveMonitorForm::startAutoRefresh() {
    QLineEdit* refTime = box("txtRefTime");
    refTime->setText(TrimSpaces(refTime->text()));
    const int seconds = AutoRefreshSeconds(refTime->text());
    // Only the 0 case is refused here; AutoRefreshSeconds decides what other texts give.
    if (seconds == 0) {
        stopAutoRefresh();
        MsgBox(QStringLiteral("当前填写的自动刷新时间为 0 秒，自动刷新功能将被禁止；\r\n\r\n"
                              "若要启用此功能，请填写 30 - 60 之间的数字！"),
               MsgIcon::Information);
        return;
    }
    // -1 marks refresh as on. The timer starts before the first refresh, and the busy counter
    // keeps ticks out of that refresh's modal steps.
    state_.AutoRefPage = -1;
    startTimer(seconds);
    manualRefresh();
}

void LiveMonitorForm::stopAutoRefreshClicked() {
    stopAutoRefresh();
    MsgBox(QStringLiteral("已经停止自动刷新页面。\r\n\r\n若要自动刷新，请点“启动自动刷新”！"), MsgIcon::Information);
}

void LiveMonitorForm::timerTick() {
    // Skipped while a request or the login flow is running; the next tick tries again.
    if (busy_ > 0) return;
    RefIIsLogPage();
}

void LiveMonitorForm::openSelectedRow() {
    const QStringList row = lvwViewIIsLog_->selectedRow();
    // Column 4 is the URL column set up in formLoad; shorter rows open nothing.
    if (row.size() < 5) return;
    platform::OpenWebAddress(row.at(4));
}

void LiveMonitorForm::help() {
    stopAutoRefresh();
    showBrowserPane();
    navigateHelp();
}

void LiveMonitorForm::runSwitch(MonitorSwitch command) {
    // The question defaults to No; only an explicit Yes sends the switch.
    if (MsgBox(switchQuestion(command), MsgIcon::Question, platform::MsgButtons::YesNo, platform::MsgAnswer::No) !=
        platform::MsgAnswer::Yes)
        return;
    showSwitchAnswer(switchUrl(command, randomText()));
}

void LiveMonitorForm::showSwitchAnswer(const QString& url) {
    stopAutoRefresh();
    showBrowserPane();
    WebBrowserLog_->navigate(url);
}

void LiveMonitorForm::receiveServerLogin(const ServerLogin& login) {
    state_.strDn = login.dn;
    state_.strUserName = login.userName;
    state_.strPassWord = login.passWord;
    state_.strIIsIndex = login.iisIndex;
    state_.strShowType = login.showType;
}

void LiveMonitorForm::setLoginOK(int value) {
    state_.nLoginOK = value;
}

void LiveMonitorForm::setServerCommandsEnabled(bool enabled) {
    // The four switch buttons only; cmdReStart and the refresh buttons keep their state.
    for (QPushButton* b : {cmdBeginReadIIsLog_, cmdStopReadIIsLog_, cmdScriptAll_, cmdScriptProg_})
        b->setEnabled(enabled);
}

void LiveMonitorForm::setShowType(int showType) {
    state_.strShowType = showType;
}

QString LiveMonitorForm::loginPassWord() const {
    return state_.strPassWord;
}

}  // namespace velomin::views
