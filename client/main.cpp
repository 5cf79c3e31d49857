// Velomin: the operator's desktop client of the firewall.
#include "core/ProgramIcon.h"
#include "platform/Forms.h"
#include "platform/Language.h"
#include "views/FormNames.h"
#include "views/Windows.h"

#include <QApplication>

int main(int argc, char** argv) {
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
    if (!main) return 1;
    main->show();
    return app.exec();
}
