// The program speaks simplified Chinese whatever the machine's locale: Qt's
// own texts (the standard buttons of message boxes) and the browser engine's
// pages (its error pages, the language it asks sites for).
#pragma once

namespace velomin::platform {

// The browser engine's language, also the one it asks sites for.
inline constexpr char kBrowserLanguage[] = "zh-CN";

// Before the application object exists: the browser engine reads its flags
// once, when the first pane is made. A language given there already stays.
void useChineseBrowserEngine();

// Loads the distribution's Chinese translations of Qt into the application;
// false when they are not installed (the texts stay English).
bool installChineseTranslations();

}  // namespace velomin::platform
