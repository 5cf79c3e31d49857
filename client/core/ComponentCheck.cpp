/*
 * Checks the platform's component list and, with show set, opens the install hint modally when any
 * listed component is absent.
 */
#include "core/ComponentCheck.h"

#include "platform/Components.h"
#include "platform/Forms.h"
#include "platform/Services.h"

#include <algorithm>

namespace velomin {

int qivCheckComponents(bool show) {
    const auto components = platform::services().components();
    // No list means the test itself failed, so the result is 0 and no hint is shown.
    if (!components) return 0;
    const bool missing = std::any_of(components->begin(), components->end(),
                                     [](const platform::Component& c) { return !platform::ComponentPresent(c); });
    if (show && missing) platform::Forms::showModal(QStringLiteral("frmFileMsg"));
    return 1;
}

}  // namespace velomin
