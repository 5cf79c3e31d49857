// The live monitors' view settings: the numbers the operator types before the
// first data page (minimum script time, refresh seconds and, for Apache, the
// keep time of finished rows and the row count). Checked once per login; the
// monitor window shows the message and moves the focus.
#pragma once

#include <QString>

#include <optional>

namespace velomin {

enum class ViewBox { ScriptTime, RefTime, LogRefTime, ShowNum };

// The boxes' texts; the check writes the folded and trimmed forms back.
struct ViewSettingTexts {
    QString scriptTime;
    QString refTime;
    QString logRefTime;  // Apache only
    QString showNum;     // Apache only
};

struct ViewCheckFailure {
    ViewBox box;
    QString message;  // rule, two line breaks, example
};

// Full-width digits become ASCII digits; other full-width characters stay.
QString FoldFullWidthDigits(const QString& text);

// A plain decimal number: optional sign, digits with an optional decimal
// part (or a decimal part alone), optional exponent. Empty is no number.
bool IsNumberText(const QString& text);

// The nearest integer, a half to the even neighbour; nothing when the text is
// no number or the value lies outside the 32-bit signed range.
std::optional<int> WholeValue(const QString& text);

// Folds every box first, then checks them in order, trimming each box as it
// comes to it; the first failure ends the check.
std::optional<ViewCheckFailure> CheckViewSettings(ViewSettingTexts& texts, bool apache);

// The interval of automatic refresh from the refresh box, in seconds: the
// whole value of the trimmed text; 0 for a text that is no number or a
// negative one, so that the button treats it as "off"; at most what a timer
// can hold.
int AutoRefreshSeconds(const QString& text);

}  // namespace velomin
