/*
 * Runs the core member-login gate with a callback that shows frmVipUserLogin modally when the gate
 * asks for a login.
 */
#include "views/memberlogin/MemberLoginGate.h"

#include "platform/Forms.h"
#include "views/FormNames.h"

namespace velomin::views {

bool MemberLoginGate(GateCaller caller) {
    return velomin::MemberLoginGate(caller, [] { platform::Forms::showModal(formname::frmVipUserLogin); });
}

}  // namespace velomin::views
