#pragma once

namespace velomin {

// The start-up check of the runtime components. With show set, a missing
// component brings up the install hint frmFileMsg (modal). 1 once tested,
// whether or not something is missing; 0 when the test itself failed.
int qivCheckComponents(bool show);

}  // namespace velomin
