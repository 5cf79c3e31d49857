#pragma once

namespace velomin {

// Makes every window of the client known by its name.
void RegisterForms();

}  // namespace velomin
