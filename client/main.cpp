// Velomin: the operator's desktop client of the firewall.
#include "core/ProgramIcon.h"
#include "platform/EngineOutput.h"
#include "platform/Forms.h"
#include "platform/Language.h"
#include "views/FormNames.h"
#include "views/Windows.h"

#include <QApplication>

int main(int argc, char** argv) {
    velomin::platform::quietBrowserEngine();
    // Without a display Qt would end with its own message, in English.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qCCritical(velomin::platform::velominLog,
                   "没有可用的图形显示（DISPLAY 未设置）：请在桌面中运行客户端，没有桌面时可以用 xvfb-run -a 运行。");
        return 1;
    }
    // Browser panes share graphics contexts; this must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    velomin::platform::useChineseBrowserEngine();
    QApplication app(argc, argv);
    velomin::platform::installChineseTranslations();
    QApplication::setApplicationName(QStringLiteral("Velomin"));
    QApplication::setApplicationVersion(QStringLiteral("3.8.0.98"));
    QApplication::setWindowIcon(velomin::ProgramIcon());
    QApplication::setQuitOnLastWindowClosed(false);

    velomin::views::RegisterForms();
    // The main window is the start-up object: its load may show the install
    // hint first; the window itself appears once that is closed.
    velomin::platform::Form* main = velomin::platform::Forms::form(velomin::formname::frmqivKeyWordClient);
    if (!main) {
        qCCritical(velomin::platform::velominLog, "客户端的主窗口无法打开。");
        return 1;
    }
    main->show();
    return app.exec();
}
