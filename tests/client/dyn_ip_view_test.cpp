// The dynamic IP list against the stand-in IIS edition, logged in through
// its real server-login dialog.
#include "core/AppState.h"
#include "core/DynIpList.h"
#include "core/HttpHelpers.h"
#include "core/MemberLoginGate.h"
#include "core/OutsideServices.h"
#include "platform/Forms.h"
#include "platform/Settings.h"
#include "views/FormNames.h"
#include "views/RowList.h"
#include "views/Windows.h"

#include "support/Controls.h"
#include "support/Fakes.h"
#include "support/StandInProcess.h"
#include "support/TinyHttpServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

namespace velomin {
namespace {

using platform::Form;
using platform::Forms;
using test::click;
using test::control;
using test::MsgAnswer;
using test::StandIn;
using test::StandInAnswer;
using views::RowListView;

// These three buttons are switched on and off together.
const char* const kButtons[] = {"cmdRefBlockDynIp", "cmdDelAllBlockDynIp", "cmdDelBlockDynIp"};

class DynIpViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Forms::reset();
        ResetAppState();
        nClientVersion = 380;
        // A member logged in as the stand-in knows it: the dialog lists the
        // saved servers without a box.
        nVipLoginOK = 1;
        strVipUserName = "member";
        strVipPassWord = "member123";
        views::RegisterForms();
        SetSiteBases({QString::fromStdString(standin.base()), QString::fromStdString(standin.base()),
                      QString::fromStdString(standin.base())});
        // The settings are emptied so that tests can see the window writes them only after an
        // accepted answer.
        clearSettings();
        loginWith(QString::fromStdString(standin.domain()), "Admin", "iis123");
    }
    void TearDown() override {
        Forms::reset();
        SetSiteBases(BuildSiteBases());
        ResetAppState();
    }

    static void clearSettings() {
        platform::SaveSetting("blockdynip", "dn", "");
        platform::SaveSetting("blockdynip", "username", "");
    }
    // The server-login dialog, as a user fills it and presses 登录.
    void loginWith(const QString& dn, const QString& user, const QString& password) {
        // The lambda captures by value because the script runs later, when a test clicks the login
        // button.
        Forms::setModalScript(formname::frmDynIpUserLogin, [dn, user, password](Form& d) {
            control<QLineEdit>(&d, "txtDn").setText(dn);
            control<QLineEdit>(&d, "txtUserName").setText(user);
            control<QLineEdit>(&d, "txtPassWord").setText(password);
            click(&d, "cmdOK");
        });
    }
    Form* open() {
        Form* w = Forms::form(formname::frmDynIpView);
        w->show();
        return w;
    }
    static RowListView& list(Form* w) { return control<RowListView>(w, "lvwDynIpView"); }
    // The result is true only when all three buttons are on. A mix of on and off fails the
    // expectation and returns false.
    static bool buttonsEnabled(Form* w) {
        bool all = true, none = true;
        for (const char* b : kButtons) {
            const bool on = control<QPushButton>(w, b).isEnabled();
            all = all && on;
            none = none && !on;
        }
        EXPECT_TRUE(all || none) << "the three buttons go together";
        return all;
    }
    // Only paths under /qivReadKeyWordLog/ count. Each is cut to its last segment with both
    // slashes by searching from the character before the trailing slash, so
    // "/qivReadKeyWordLog/dynipshow/" gives "/dynipshow/".
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const auto& r : standin.journal()) {
            const auto slash = r.path.find_last_of('/', r.path.size() - 2);
            if (r.path.find("/qivReadKeyWordLog/") == 0) out.push_back(r.path.substr(slash));
        }
        return out;
    }

    StandIn standin;
    test::MessageJournal boxes;
};

TEST_F(DynIpViewTest, OpensLoggedOutWithSevenColumns) {
    // Before a login only the login and exit buttons work, and the list shows its seven column
    // titles with no rows.
    Form* w = open();
    EXPECT_EQ(w->windowTitle(), "动态IP地址管理维护");
    EXPECT_FALSE(buttonsEnabled(w));
    EXPECT_TRUE(control<QPushButton>(w, "cmdUserLogin").isEnabled());
    EXPECT_TRUE(control<QPushButton>(w, "cmdExit").isEnabled());
    QStringList titles;
    for (int c = 0; c < list(w).rows()->columnCount(); ++c)
        titles << list(w).rows()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, QStringList({"序号", "时间", "IP", "域名", "关键字", "说明", "URL"}));
    EXPECT_EQ(list(w).rows()->rowCount(), 0);
}

TEST_F(DynIpViewTest, LoginListsTheBlockedAddressesAndRemembersTheServer) {
    Form* w = open();
    click(w, "cmdUserLogin");
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_TRUE(buttonsEnabled(w));
    ASSERT_EQ(list(w).rows()->rowCount(), 2);
    EXPECT_EQ(list(w).shownRow(0), QStringList({"0001", "2024-05-06 10:00:01", "192.0.2.20", "www.example.com", "'",
                                                "SQL注入拦截", "http://www.example.com/login.asp?id=1%27"}));
    EXPECT_EQ(list(w).shownRow(1).at(5), "木马代码拦截");
    EXPECT_EQ(platform::GetSetting("blockdynip", "dn"), QString::fromStdString(standin.domain()));
    EXPECT_EQ(platform::GetSetting("blockdynip", "username"), "Admin");
    EXPECT_EQ(commands(), std::vector<std::string>{"/dynipshow/"});
    const auto sent = standin.journal().back();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.query.rfind("s=0.", 0), 0u) << sent.query;

    // No password in any settings file.
    QDirIterator files(qEnvironmentVariable("XDG_CONFIG_HOME"), QDir::Files, QDirIterator::Subdirectories);
    // The settings are searched under XDG_CONFIG_HOME, and no file there may contain the password.
    while (files.hasNext()) {
        QFile f(files.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("iis123")) << f.fileName().toStdString();
    }

    // A header click sorts, first descending, and the order stays over a
    // refresh.
    list(w).sortByColumnClick(2);
    EXPECT_EQ(list(w).shownRow(0).at(2), "192.0.2.21");
    click(w, "cmdRefBlockDynIp");
    EXPECT_EQ(list(w).shownRow(0).at(2), "192.0.2.21");
    list(w).sortByColumnClick(2);
    EXPECT_EQ(list(w).shownRow(0).at(2), "192.0.2.20");
}

// Each case starts from a fresh window logged in with two rows, empties the settings, breaks the
// server in one of three ways and logs in again. It then checks the box, the buttons, the rows and
// the saved settings.
TEST_F(DynIpViewTest, ReactionTable) {
    enum class Server { Scripted, ClosedPort, NoComponent };
    const std::string endMarker = "<!--blockdynip_end_09gud09gd09gu09dsfgu09eru09er09erer988-->";
    const std::string row = "2024-05-07 09:00:00\t192.0.2.99\tnew.example.com\t/a.asp\tq=1\tkw\tremark\r\n";
    struct Case {
        const char* name;
        Server server;
        int status;
        std::string body;
        QString box;        // first sentence of the window's box; empty: none
        bool accepted;      // settings written
        bool buttons;       // the three buttons afterwards
        int rows;           // list rows afterwards (2 before)
        bool stillLoggedIn; // nLoginSucc afterwards (1 before)
    } const cases[] = {
        {"component missing", Server::NoComponent, 200, "", "访问连接错误，当前系统采用了 AJAX 技术，需要 libcurl4 支持。",
         false, true, 2, true},
        {"404", Server::Scripted, 404, endMarker, "服务器 Kestoval.dll 安装可能存在错误，请重试！", false, true, 2, true},
        {"password marker", Server::Scripted, 200, "<!--password_err_s90dfusa00945lk3g5w4g543sd09fs9df-->",
         "用户名或密码错误，请重试！", false, false, 2, false},
        {"command marker", Server::Scripted, 200, "<!--CMD_ERR_sdf89saf98sadyf89sd6f98sdewhr9sd6fsey98wer988-->",
         "未知 HTTP 指令，，请重试！", true, true, 2, true},
        {"end marker with a row", Server::Scripted, 200, row + endMarker, "", true, true, 1, true},
        {"end marker alone", Server::Scripted, 200, endMarker, "", true, true, 0, true},
        {"delete marker answers no list", Server::Scripted, 200,
         "<!--blockdynip_del_all_ok_09f0s9adfu09sadu09sdufs09d09sdu093twgearg-->",
         "读取服务器端发送的信息时发生错误，请重试！", true, true, 2, true},
        {"no marker", Server::Scripted, 200, "<html>ok</html>", "读取服务器端发送的信息时发生错误，请重试！", true, true, 2, true},
        {"500", Server::Scripted, 500, endMarker, "读取服务器端发送的信息时发生错误，请重试！", true, true, 2, true},
        {"closed port", Server::ClosedPort, 0, "", "读取服务器端发送的信息时发生错误，请重试！", true, true, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forms::reset();
        views::RegisterForms();
        loginWith(QString::fromStdString(standin.domain()), "Admin", "iis123");
        Form* w = open();
        click(w, "cmdUserLogin");  // two rows
        ASSERT_EQ(list(w).rows()->rowCount(), 2);
        clearSettings();
        boxes.clear();

        // Resetting restore puts the services back before the refresh; the refresh in the
        // component case depends on this.
        std::optional<test::ScopedServices> restore;
        restore.emplace();
        if (c.server == Server::Scripted) {
            StandInAnswer a;
            a.status = c.status;
            a.body = c.body;
            a.prefix = true;
            standin.script("/qivReadKeyWordLog/", a);
        } else if (c.server == Server::ClosedPort) {
            // The dialog is scripted again with a closed local port, so the login reaches no
            // server.
            loginWith(QStringLiteral("127.0.0.1:%1").arg(test::TinyHttpServer::closedPort()), "Admin", "iis123");
        } else {
            // An HTTP factory that returns no object leads to the component-missing outcome.
            platform::services().createHttp = [](platform::HttpError& e) {
                e = {429, QStringLiteral("cannot create the object")};
                return std::unique_ptr<platform::HttpObject>();
            };
        }
        click(w, "cmdUserLogin");

        if (c.box.isEmpty()) {
            EXPECT_TRUE(boxes.boxes().empty());
        } else {
            ASSERT_FALSE(boxes.boxes().empty());
            const auto& box = boxes.boxes().back();
            EXPECT_TRUE(box.text.startsWith(c.box)) << box.text.toStdString();
            EXPECT_TRUE(box.text.endsWith(ContactSentence()));
            // Every error box here uses the question icon with only an OK button.
            EXPECT_EQ(box.icon, platform::MsgIcon::Question);
            EXPECT_EQ(box.buttons, platform::MsgButtons::Ok);
        }
        EXPECT_EQ(buttonsEnabled(w), c.buttons);
        EXPECT_EQ(list(w).rows()->rowCount(), c.rows);
        // A saved dn or user name proves the answer was accepted, since both were emptied before
        // this login.
        EXPECT_EQ(!platform::GetSetting("blockdynip", "dn").isEmpty(), c.accepted);
        EXPECT_EQ(!platform::GetSetting("blockdynip", "username").isEmpty(), c.accepted);

        // nLoginSucc shows in what refresh does: it sends while it is 1.
        if (!c.buttons) continue;
        restore.reset();
        standin.reset();
        standin.clearJournal();
        click(w, "cmdRefBlockDynIp");
        EXPECT_EQ(commands().size(), c.stillLoggedIn && c.server != Server::ClosedPort ? 1u : 0u);
        standin.reset();
    }
}

// Buttons come on with the dialog's OK, nLoginSucc only with an accepted
// answer: after a 404 at the first login both ask to log in first.
TEST_F(DynIpViewTest, FirstLoginAnsweredWith404LeavesTheButtonsAskingForALogin) {
    // A 404 at the first login turns the buttons on without an accepted answer. Refresh and
    // delete-all then each show "请先登录" with the information icon and send nothing.
    StandInAnswer a;
    a.status = 404;
    a.prefix = true;
    standin.script("/qivReadKeyWordLog/", a);
    Form* w = open();
    click(w, "cmdUserLogin");
    EXPECT_TRUE(buttonsEnabled(w));
    boxes.clear();
    standin.clearJournal();
    click(w, "cmdRefBlockDynIp");
    click(w, "cmdDelAllBlockDynIp");
    ASSERT_EQ(boxes.boxes().size(), 2u);
    for (const auto& box : boxes.boxes()) {
        EXPECT_EQ(box.text, "请先登录");
        EXPECT_EQ(box.icon, platform::MsgIcon::Information);
    }
    EXPECT_TRUE(commands().empty());
}

TEST_F(DynIpViewTest, DeleteAllAsksThenDeletesAndListsAgain) {
    Form* w = open();
    // The button is off before the login, so this click sends nothing and shows no box.
    click(w, "cmdDelAllBlockDynIp");  // disabled before the login
    click(w, "cmdUserLogin");
    standin.clearJournal();

    // Answering No to the delete question, which has No preselected, sends nothing and keeps the
    // rows. Answering Yes sends dynipdelall and then dynipshow, and the second box is only that
    // question.
    boxes.answer(MsgAnswer::No);
    click(w, "cmdDelAllBlockDynIp");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "确定删除所有动态拦截的IP地址吗？");
    EXPECT_EQ(boxes.boxes()[0].preselected, MsgAnswer::No);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(list(w).rows()->rowCount(), 2);

    boxes.answer(MsgAnswer::Yes);
    click(w, "cmdDelAllBlockDynIp");
    EXPECT_EQ(commands(), (std::vector<std::string>{"/dynipdelall/", "/dynipshow/"}));
    EXPECT_EQ(list(w).rows()->rowCount(), 0);
    EXPECT_EQ(boxes.boxes().size(), 2u);

    // "删除当前选择IP地址" does nothing.
    standin.clearJournal();
    click(w, "cmdDelBlockDynIp");
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(boxes.boxes().size(), 2u);
}

TEST_F(DynIpViewTest, WrongPasswordOnDeleteReportsTwiceAndDisablesTheButtons) {
    Form* w = open();
    click(w, "cmdUserLogin");
    // The password-error answer meets both the delete and the list that follows it. After the
    // question this gives two error boxes, three boxes in all, and the buttons go off while the
    // rows stay.
    StandInAnswer a;
    a.body = "<!--password_err_s90dfusa00945lk3g5w4g543sd09fs9df-->";
    a.prefix = true;
    a.times = 0;
    standin.script("/qivReadKeyWordLog/", a);
    boxes.answer(MsgAnswer::Yes);
    click(w, "cmdDelAllBlockDynIp");
    ASSERT_EQ(boxes.boxes().size(), 3u);
    EXPECT_TRUE(boxes.boxes()[1].text.startsWith("用户名或密码错误"));
    EXPECT_TRUE(boxes.boxes()[2].text.startsWith("用户名或密码错误"));
    EXPECT_FALSE(buttonsEnabled(w));
    EXPECT_EQ(list(w).rows()->rowCount(), 2);
}

TEST_F(DynIpViewTest, CancelledDialogKeepsTheEarlierLogin) {
    Form* w = open();
    click(w, "cmdUserLogin");
    // Leaving the dialog with cmdExit sends nothing and keeps the earlier login, so a refresh
    // still sends dynipshow.
    Forms::setModalScript(formname::frmDynIpUserLogin, [](Form& d) { click(&d, "cmdExit"); });
    standin.clearJournal();
    click(w, "cmdUserLogin");
    EXPECT_TRUE(commands().empty());
    EXPECT_TRUE(buttonsEnabled(w));
    click(w, "cmdRefBlockDynIp");
    EXPECT_EQ(commands(), std::vector<std::string>{"/dynipshow/"});
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(DynIpViewTest, MemberGateComesFirstWithoutSkip) {
    // When the member is not logged in, the window first runs the member gate with formId 3 and no
    // skip. Closing that dialog stops before the server dialog: nothing is sent and the buttons
    // stay off.
    nVipLoginOK = 0;
    QStringList shown;
    Forms::registerForm(formname::frmVipUserLogin, [] { return new Form(formname::frmVipUserLogin); });
    Forms::setModalScript(formname::frmVipUserLogin, [&shown](Form&) {
        shown << QStringLiteral("member formId=%1 skipEnable=%2").arg(nVipFormId).arg(nVipSkipEnable);
        LoginDialogClosed();
    });
    Form* w = open();
    click(w, "cmdUserLogin");
    EXPECT_EQ(shown, QStringList{"member formId=3 skipEnable=0"});
    EXPECT_TRUE(commands().empty());
    EXPECT_FALSE(buttonsEnabled(w));
}

}  // namespace
}  // namespace velomin
