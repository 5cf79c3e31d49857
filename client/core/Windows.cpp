/*
 * Registers the main window and the install hint by name, each with a factory that creates a new
 * instance when the form is asked for.
 */
#include "core/Windows.h"

#include "core/frmFileMsg.h"
#include "core/frmqivKeyWordClient.h"
#include "platform/Forms.h"

namespace velomin {

void RegisterForms() {
    using platform::Forms;
    Forms::registerForm(QStringLiteral("frmqivKeyWordClient"), [] { return new frmqivKeyWordClient; });
    Forms::registerForm(QStringLiteral("frmFileMsg"), [] { return new frmFileMsg; });
}

}  // namespace velomin
