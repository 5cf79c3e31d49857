/*
 * Checks the live monitors' view-setting boxes and derives the refresh interval from the refresh
 * box. kRules holds one row per box in box order. CheckViewSettings folds full-width digits, trims
 * each box, tests it with IsNumberText and, for ranged rows, rounds it with WholeValue and tests
 * the range. AutoRefreshSeconds uses the same number tests but clamps where the check would fail.
 */
#include "core/ViewSettings.h"

#include "core/Digests.h"

#include <QRegularExpression>

#include <climits>
#include <cmath>

namespace velomin {
namespace {

const QString kBreak = QStringLiteral("\r\n\r\n");

// Timers count milliseconds in a signed 32-bit integer.
constexpr int kMaxTimerSeconds = INT_MAX / 1000;

struct Rule {
    ViewBox box;
    const char16_t* notNumber;
    const char16_t* outOfRange;  // nullptr: no range
    int low;
    int high;
    bool zeroAllowed;
    const char16_t* example;
    const char16_t* rangeExample;
};

// Order matters: the check uses the first two rows for IIS and all four for Apache, so ScriptTime
// and RefTime must stay first. ScriptTime has no range, so any number passes, negatives and
// fractions included.
const Rule kRules[] = {
    {ViewBox::ScriptTime, u"显示指定脚本时间，只能填写数字；请重新填写！", nullptr, 0, 0, false,
     u"如 100 表示，显示IIS中执行时间超过100毫秒的脚本，这样执行正常的脚本就可以忽略！", nullptr},
    {ViewBox::RefTime, u"页面刷新时间，只能填写数字；请重新填写！",
     u"页面刷新时间，请填写范围 5 - 60 之间的数字；若填写 0 表示不自动刷新，请重新填写！", 5, 60, true,
     u"如 50 表示，每50秒自动刷新一次页面；同时也可以点“刷新页面”手动刷新！",
     u"如 50 表示，每50秒自动刷新一次页面；同时也可以点“刷新页面”手动刷新！"},
    {ViewBox::LogRefTime, u"历史URL记录保留时间，只能填写数字；请重新填写！",
     u"历史URL记录保留时间，请填写范围 5 - 120 之间的数字；请重新填写！", 5, 120, false,
     u"如 30 表示，只显示未执行完成和30秒内的成功执行脚本的。忽略超过30秒的执行成功脚本！",
     u"如 30 表示，执行成功的URL只保留30秒！"},
    {ViewBox::ShowNum, u"显示URL数量，只能填写数字；请重新填写！",
     u"显示URL记录数，请填写范围 5 - 9999 之间的数字；请重新填写！", 5, 9999, false,
     u"如 100 表示显示 100 条URL记录！", u"如 100 表示显示 100 条URL记录！"},
};

QString* boxText(ViewSettingTexts& texts, ViewBox box) {
    switch (box) {
        case ViewBox::ScriptTime: return &texts.scriptTime;
        case ViewBox::RefTime: return &texts.refTime;
        case ViewBox::LogRefTime: return &texts.logRefTime;
        case ViewBox::ShowNum: return &texts.showNum;
    }
    // Reached only for a value outside the enum.
    return nullptr;
}

ViewCheckFailure failure(ViewBox box, const char16_t* rule, const char16_t* example) {
    return {box, QString::fromUtf16(rule) + kBreak + QString::fromUtf16(example)};
}

}  // namespace

QString FoldFullWidthDigits(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        // Each of U+FF10 to U+FF19 maps by its offset, so U+FF15 becomes '5'.
        if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19) c = QChar(u'0' + (c.unicode() - 0xFF10));
    }
    return out;
}

bool IsNumberText(const QString& text) {
    // \A and \z anchor the whole text: "5.", ".5", "+7" and "1e3" match, while "", " 5", "1,000"
    // and "inf" do not.
    static const QRegularExpression number(
        QStringLiteral("\\A[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?\\z"));
    return number.match(text).hasMatch();
}

std::optional<int> WholeValue(const QString& text) {
    if (!IsNumberText(text)) return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // An exponent too large for a double still reads as an out-of-range number.
    if (!ok && !std::isinf(value)) return std::nullopt;
    // Infinity, from a text such as "1e999", ends here.
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::nearbyint(value);  // the default mode rounds a half to even
    // Checked before the cast, because converting a double outside int's range is undefined. For
    // example, "1e10" gives nothing, "2.5" gives 2 and "3.5" gives 4.
    if (whole < double(INT_MIN) || whole > double(INT_MAX)) return std::nullopt;
    return static_cast<int>(whole);
}

std::optional<ViewCheckFailure> CheckViewSettings(ViewSettingTexts& texts, bool apache) {
    const int boxes = apache ? 4 : 2;
    // Every box is folded before any is checked, so boxes after a failure are written back folded
    // but not trimmed.
    for (int i = 0; i < boxes; ++i) {
        QString* text = boxText(texts, kRules[i].box);
        *text = FoldFullWidthDigits(*text);
    }
    for (int i = 0; i < boxes; ++i) {
        const Rule& rule = kRules[i];
        QString* text = boxText(texts, rule.box);
        *text = TrimSpaces(*text);
        if (!IsNumberText(*text)) return failure(rule.box, rule.notNumber, rule.example);
        if (rule.outOfRange == nullptr) continue;
        const std::optional<int> value = WholeValue(*text);
        // "0" passes RefTime through zeroAllowed but fails LogRefTime. "4" fails RefTime, while
        // "4.6" rounds to 5 and passes.
        const bool inRange =
            value && ((rule.zeroAllowed && *value == 0) || (*value >= rule.low && *value <= rule.high));
        if (!inRange) return failure(rule.box, rule.outOfRange, rule.rangeExample);
    }
    return std::nullopt;
}

int AutoRefreshSeconds(const QString& text) {
    const QString trimmed = TrimSpaces(text);
    if (!IsNumberText(trimmed)) return 0;
    const std::optional<int> value = WholeValue(trimmed);
    // The whole value lies outside int, so the sign decides: "-1e20" gives 0 and "1e20" gives
    // kMaxTimerSeconds. No folding is done here.
    if (!value) return trimmed.startsWith(QLatin1Char('-')) ? 0 : kMaxTimerSeconds;
    if (*value < 0) return 0;
    return std::min(*value, kMaxTimerSeconds);
}

}  // namespace velomin
