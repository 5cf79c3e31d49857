/*
 * MsgBox hands each request to the installed message service; showMessageBox is the real backend,
 * a QMessageBox titled with the application title.
 */
#include "platform/MessageBox.h"

#include "platform/Services.h"

#include <QMessageBox>

namespace velomin::platform {

QString ApplicationTitle() {
    return QStringLiteral("Nuvaro网站专业级防火墙客户端");
}

MsgAnswer MsgBox(const QString& text, MsgIcon icon, MsgButtons buttons, MsgAnswer preselected) {
    MessageRequest request{text, icon, buttons, preselected};
    // With only Ok, the preselected answer is forced to Ok whatever the caller passed.
    if (buttons == MsgButtons::Ok) request.preselected = MsgAnswer::Ok;
    return services().showMessage(request);
}

MsgAnswer showMessageBox(const MessageRequest& request) {
    QMessageBox box;
    box.setWindowTitle(ApplicationTitle());
    box.setText(request.text);
    switch (request.icon) {
    case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    }
    if (request.buttons == MsgButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Any preselected answer other than Yes makes No the default.
        box.setDefaultButton(request.preselected == MsgAnswer::Yes ? QMessageBox::Yes : QMessageBox::No);
        // Escape or closing the box answers No.
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    // An Ok box answers Ok however it was closed.
    return MsgAnswer::Ok;
}

}  // namespace velomin::platform
