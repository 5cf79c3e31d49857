/*
 * Views and deletes the firewall logs of an Apache server, with the domain and password typed into
 * the window's own boxes. Login and refresh share one handler that checks the boxes and opens the
 * directory list. Delete asks first, then opens the delete command in the log pane. Every command
 * address is built from the boxes and today's date when it is needed. chkLoginInfo is also the
 * viewer's mayRoute, so following a link in the directory list runs the same check. Only the
 * domain is stored in the settings, and only after a passed check; the password is never saved.
 */
#include "views/logs/frmApacheLogView.h"

#include "core/AppState.h"
#include "core/Digests.h"
#include "core/MemberLogin.h"
#include "core/OutsideServices.h"
#include "platform/BrowserPane.h"
#include "platform/ClockRandom.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "views/FormNames.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace velomin::views {
namespace {

// Settings section of this viewer; the domain is read at load and written after each passed check.
const QString kSection = QStringLiteral("apachelogview");
const QString kDnKey = QStringLiteral("dn");

}  // namespace

frmApacheLogView::frmApacheLogView() : LogViewerForm(formname::frmApacheLogView, QStringLiteral("Apache日志")) {
    FormBuilder& ui = builder();
    const QFont font = FormBuilder::songTi(12);
    ui.labelSizedToText("lblDn", QStringLiteral("服务器域名或IP地址"), 120, 480, font);
    txtDn_ = ui.textBox("txtDn", {2400, 360, 2655, 375});
    ui.labelSizedToText("lblPassWord", QStringLiteral("密 码"), 5280, 480, font);
    txtPassWord_ = ui.passwordBox("txtPassWord", {6000, 360, 1215, 375});
    txtDn_->setFont(font);
    txtPassWord_->setFont(font);

    // Same size as the other top buttons except wider, because of its longer caption.
    QPushButton* login = ui.button("cmdUserLogin", QStringLiteral("登录 - 查看日志"), {7440, 240, 1695, 495});
    QPushButton* del = ui.button("cmdDelIIsLogFile", QStringLiteral("删除日志"), {9360, 240, 1215, 495});
    QPushButton* refresh = ui.button("cmdRefFile", QStringLiteral("刷新页面"), {10800, 240, 1215, 495});
    QPushButton* help = ui.button("cmdHelpMe", QStringLiteral("使用说明"), {12240, 240, 1215, 495});
    addExitButton({13680, 240, 1215, 495});

    // Login and refresh both only check the boxes and reload the list.
    connect(login, &QPushButton::clicked, this, &frmApacheLogView::openList);
    connect(refresh, &QPushButton::clicked, this, &frmApacheLogView::openList);
    connect(del, &QPushButton::clicked, this, [this] {
        // No field check: what the boxes hold goes out as it is.
        confirmDelete(QStringLiteral("确定删除Apache防火墙日志记录吗？"), commandUrl(LogCommand::Del));
    });
    connect(help, &QPushButton::clicked, this, [this] { openHelpPages(false); });
}

void frmApacheLogView::loadViewer() {
    // Only the domain is restored; the password box is never filled from settings.
    txtDn_->setText(platform::GetSetting(kSection, kDnKey));
    // The load opens the help pages with the version, the help button without it.
    openHelpPages(true);
}

DirRoute frmApacheLogView::routeOf(const QString& url) const {
    return RouteApacheLogDir(url);
}

int frmApacheLogView::chkLoginInfo() {
    // The trimmed texts are written back, so the check, the saved domain and the built address all
    // use what the boxes now show.
    txtDn_->setText(TrimSpaces(txtDn_->text()));
    txtPassWord_->setText(TrimSpaces(txtPassWord_->text()));
    const ApacheLogLoginCheck check = CheckApacheLogLogin(txtDn_->text(), txtPassWord_->text());
    if (!check.ok) {
        platform::MsgBox(check.message, platform::MsgIcon::Error);
        (check.focus == ApacheLogLoginCheck::Focus::Dn ? txtDn_ : txtPassWord_)->setFocus();
        return 0;
    }
    // Stored only after a passed check, so a rejected domain never replaces the saved one.
    platform::SaveSetting(kSection, kDnKey, txtDn_->text());
    return 1;
}

QString frmApacheLogView::commandUrl(LogCommand command) const {
    // Built on each call with today's date, so a delete asked for after midnight carries the new
    // day's digest.
    return ApacheLogUrl(txtDn_->text(), txtPassWord_->text(), platform::Today(), command, RandomTexts(1));
}

void frmApacheLogView::openList() {
    // A failed check shows its box and leaves the directory pane as it was.
    if (chkLoginInfo() == 1) dirPane()->navigate(commandUrl(LogCommand::Dir));
}

void frmApacheLogView::openHelpPages(bool withVersion) {
    // The help button sends no version.
    const auto url = [withVersion](MemberPage page) {
        return withVersion ? MemberPageUrl(page, nClientVersion, RandomTexts(1))
                           : MemberPageUrlWithoutVersion(page, RandomTexts(1));
    };
    // The two help pages open in the directory and log panes respectively.
    openInPanes(url(MemberPage::HelpApacheLog), url(MemberPage::HelpApacheLog2));
}

}  // namespace velomin::views
