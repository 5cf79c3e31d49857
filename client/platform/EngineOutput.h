// The browser engine writes its own diagnostics to the terminal (graphics
// set-up, its network and GPU logs, pages' console messages). An operator's
// terminal carries only the program's own messages; the variable below
// brings the engine's back for whoever debugs a pane.
#pragma once

#include <QLoggingCategory>

namespace velomin::platform {

inline constexpr char kEngineDiagnosticsVariable[] = "VELOMIN_ENGINE_DIAGNOSTICS";

// The program's own messages: the only ones a normal run prints.
Q_DECLARE_LOGGING_CATEGORY(velominLog)

// True when the variable is set to anything but "" or "0".
bool engineDiagnosticsWanted();

// Before the application object exists: the engine reads its flags once,
// and Qt warns about a missing runtime directory when it first needs one.
void quietBrowserEngine();

}  // namespace velomin::platform
