/*
 * Base for the member-site page windows: subclasses build their controls through builder() and
 * setPane(), addPageButtons ties each table row to openPage, and formLoad posts the stored login
 * page through postMemberLogin.
 */
#include "views/memberpages/MemberPagesForm.h"

#include "core/AppState.h"
#include "core/MemberLogin.h"
#include "platform/BrowserPane.h"
#include "platform/ClockRandom.h"

#include <QPushButton>

namespace velomin::views {

MemberPagesForm::MemberPagesForm(const QString& formName, LoginPage loginPage)
    : Form(formName), ui_(this), loginPage_(loginPage) {}

void MemberPagesForm::addPageButtons(const std::vector<PageButton>& buttons) {
    for (const PageButton& b : buttons) {
        QPushButton* button = ui_.button(b.name, QString::fromUtf8(b.caption), b.place);
        const MemberPage page = b.page;
        // The page is copied into the lambda, so the button table may be a temporary.
        connect(button, &QPushButton::clicked, this, [this, page] { openPage(page); });
    }
}

int MemberPagesForm::postMemberLogin() {
    // Without a pane nothing is posted and 1 is returned, so setPane must come before the load.
    if (!pane_) return 1;
    platform::Randomize();
    return MemberPagePost(*pane_, MemberPageUrl(loginPage_.page, nClientVersion, RandomTexts(loginPage_.randomTexts)));
}

void MemberPagesForm::openPage(MemberPage page) {
    if (pane_) pane_->navigate(MemberPageUrl(page, nClientVersion, RandomTexts(1)));
}

void MemberPagesForm::formLoad() {
    postMemberLogin();
}

}  // namespace velomin::views
