// The family of windows that show member-site pages in one browser pane: a
// page posted with the member login when the window loads, and a table of
// page buttons, each a plain GET of its page with one random text.
//
// A window of the family names its login page and fills its tables:
//
//   frmKeySet::frmKeySet() : MemberPagesForm(formname::frmKeySet, {MemberPage::KeyGroup, 3}) {
//       setWindowTitle(QStringLiteral("关键字管理"));
//       FormBuilder& ui = builder();
//       ui.windowSize(15240, 10665);
//       setPane(ui.browserPane("WebBrowser", {120, 1920, 15015, 8655}));
//       ui.anchorToWindow(pane(), {0, 120, 1920 + 480});
//       addPageButtons(kPageButtons);  // {name, caption, page, place} rows
//       ui.exitButton("cmdExit", QStringLiteral("关闭"), {...}, ExitQuestion{...});
//   }
//
// The load posts the login page; a window that does more at load overrides
// formLoad() and calls postMemberLogin() itself.
#pragma once

#include "core/OutsideServices.h"
#include "platform/Forms.h"
#include "views/FormBuilder.h"

#include <vector>

namespace velomin::views {

struct PageButton {
    const char* name;
    const char* caption;  // UTF-8
    MemberPage page;
    Twips place;
};

// The page posted with the member login, and how many random texts its `s`
// holds.
struct LoginPage {
    MemberPage page;
    int randomTexts;
};

class MemberPagesForm : public platform::Form {
    Q_OBJECT
protected:
    MemberPagesForm(const QString& formName, LoginPage loginPage);

    FormBuilder& builder() { return ui_; }
    void setPane(platform::BrowserPane* pane) { pane_ = pane; }
    platform::BrowserPane* pane() const { return pane_; }

    void addPageButtons(const std::vector<PageButton>& buttons);

    // Re-seeds the random source from the clock and posts the member login
    // of this moment with the login page; 1.
    int postMemberLogin();
    // The page by GET, one random text, no login.
    void openPage(MemberPage page);

    void formLoad() override;

private:
    FormBuilder ui_;
    LoginPage loginPage_;
    platform::BrowserPane* pane_ = nullptr;
};

}  // namespace velomin::views
