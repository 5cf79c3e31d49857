// Message boxes. They carry no title of their own: every box shows the
// application title.
#pragma once

#include <QString>

namespace velomin::platform {

enum class MsgIcon { Error, Question, Information };
enum class MsgButtons { Ok, YesNo };
enum class MsgAnswer { Ok, Yes, No };

struct MessageRequest {
    QString text;
    MsgIcon icon = MsgIcon::Information;
    MsgButtons buttons = MsgButtons::Ok;
    MsgAnswer preselected = MsgAnswer::Ok;  // the answer that Enter gives
};

QString ApplicationTitle();

// Shows a box modally and returns the answer. With Yes/No the preselected
// answer must be Yes or No.
MsgAnswer MsgBox(const QString& text, MsgIcon icon, MsgButtons buttons = MsgButtons::Ok,
                 MsgAnswer preselected = MsgAnswer::Ok);

// The real backend: a QMessageBox.
MsgAnswer showMessageBox(const MessageRequest& request);

}  // namespace velomin::platform
