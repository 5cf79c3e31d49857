// The member login gate as windows run it (core/MemberLoginGate.h has the
// rules): before an action that needs the member login,
//
//   if (!MemberLoginGate(GateCaller::IIsMonitor)) return;
//
// shows frmVipUserLogin modally when nobody is logged in; false means the
// user turned it down and the action is abandoned.
#pragma once

#include "core/MemberLoginGate.h"

namespace velomin::views {

bool MemberLoginGate(GateCaller caller);

}  // namespace velomin::views
