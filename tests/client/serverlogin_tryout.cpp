// Test-only: shows a server-login dialog from a stub caller, to try it by
// hand (e.g. under Xvfb) until the monitors and viewers that open these
// dialogs exist.
//
//   velomin_serverlogin_tryout CALLER [--site BASE] [--member USER:PASSWORD]
//
// CALLER is frmViewIIs, frmViewApacheLog, frmViewIIsLog or frmDynIpView. BASE
// points the member and member list sites at a stand-in; --member counts as a
// member login of this run.
#include "core/AppState.h"
#include "core/OutsideServices.h"
#include "platform/Forms.h"
#include "support/StubServerLoginCaller.h"
#include "views/Windows.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: %s CALLER [--site BASE] [--member USER:PASSWORD]\n", argv[0]);
        return 2;
    }
    using namespace velomin;
    for (int i = 2; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--site")) {
            SetSiteBases({args[i + 1], args[i + 1], args[i + 1]});
        } else if (args[i] == QLatin1String("--member")) {
            strVipUserName = args[i + 1].section(QLatin1Char(':'), 0, 0);
            strVipPassWord = args[i + 1].section(QLatin1Char(':'), 1);
            nVipLoginOK = 1;
        }
    }
    views::RegisterForms();
    test::RegisterStubServerLoginCallers();
    auto* caller = platform::Forms::get<test::StubServerLoginCaller>(args[1]);
    if (!caller) return 2;
    caller->move(20, 20);
    caller->show();
    QTimer::singleShot(300, caller, [caller] { caller->askForLogin(); });
    return app.exec();
}
