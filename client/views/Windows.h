#pragma once

namespace velomin::views {

// Makes every window of the client known by its name (views/FormNames.h).
void RegisterForms();

}  // namespace velomin::views
