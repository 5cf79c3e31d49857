/*
 * Pins the settings rules of core/ViewSettings against tables of input texts. It fixes which
 * strings count as numbers and how they round to int, and that folding touches only full-width
 * digits. It also fixes the order in which CheckViewSettings tests the four boxes, the box and
 * rule of the first failure, and the example paragraph of each message. The last two tests fix how
 * the boxes are folded and trimmed in place, and the clamped seconds that AutoRefreshSeconds
 * returns.
 */
#include "core/ViewSettings.h"

#include <gtest/gtest.h>

#include <QString>

#include <climits>

namespace velomin {
using namespace Qt::StringLiterals;
namespace {

// Passing texts in field order scriptTime, refTime, logRefTime, showNum, as the folding test's
// field checks confirm; refTime 0 passes.
const ViewSettingTexts kGood{QStringLiteral("100"), QStringLiteral("0"), QStringLiteral("30"), QStringLiteral("100")};

QString rule(const std::optional<ViewCheckFailure>& f) {
    // Keeps only the text before the first CRLF CRLF, which is the rule without its example. No
    // failure gives an empty string, matching the u"" of the passing cases.
    return f ? f->message.section(QStringLiteral("\r\n\r\n"), 0, 0) : QString();
}

TEST(ViewSettings, NumbersAndWholeValues) {
    struct Case {
        const char16_t* text;
        bool number;
        // nullopt marks texts that are not numbers, or whose rounded value does not fit in int.
        std::optional<int> whole;
    } const cases[] = {
        {u"100", true, 100},      {u"-7", true, -7},         {u"+5", true, 5},
        {u"60.4", true, 60},      {u"4.5", true, 4},         {u"5.5", true, 6},
        {u"-2.5", true, -2},      {u".5", true, 0},          {u"5.", true, 5},
        {u"1e2", true, 100},      {u"2.5E-1", true, 0},      {u"99999999999", true, std::nullopt},
        {u"1e999", true, std::nullopt}, {u"2147483647", true, 2147483647}, {u"-2147483648", true, INT_MIN},
        {u"", false, std::nullopt},     {u"abc", false, std::nullopt},    {u"1 2", false, std::nullopt},
        {u"0x10", false, std::nullopt}, {u"１", false, std::nullopt},      {u"－5", false, std::nullopt},
        {u"5e", false, std::nullopt},   {u".", false, std::nullopt},      {u"+", false, std::nullopt},
    };
    // The cases pin halves rounding to the even neighbour (4.5 gives 4, 5.5 gives 6, -2.5 gives
    // -2) and 2.5E-1 = 0.25 giving 0. Eleven nines and 1e999 are numbers but do not fit in int,
    // while both int limits do. Full-width digits and signs are not numbers.
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(IsNumberText(text), c.number) << text.toStdString();
        EXPECT_EQ(WholeValue(text), c.whole) << text.toStdString();
    }
}

TEST(ViewSettings, FoldsOnlyFullWidthDigits) {
    EXPECT_EQ(FoldFullWidthDigits(QStringLiteral("０１２３４５６７８９")), QStringLiteral("0123456789"));
    // Only digits are folded: the full-width minus, point and space stay as they are.
    EXPECT_EQ(FoldFullWidthDigits(QStringLiteral("－３．０　")), QStringLiteral("－3．0　"));
}

// Each case changes the good settings of one monitor and expects the first
// failing box and its rule (empty when all pass).
TEST(ViewSettings, ChecksInOrderWithTheirRules) {
    struct Case {
        const char* name;
        bool apache;
        ViewSettingTexts texts;
        std::optional<ViewBox> box;
        // Compared with the first paragraph of the message only, through rule().
        const char16_t* rule;
    } const cases[] = {
        {"defaults pass", true, kGood, std::nullopt, u""},
        {"iis ignores apache boxes", false, {u"100"_s, u"0"_s, u"x"_s, u"x"_s}, std::nullopt, u""},
        {"empty script time", true, {u""_s, u"x"_s, u"30"_s, u"100"_s}, ViewBox::ScriptTime,
         u"显示指定脚本时间，只能填写数字；请重新填写！"},
        {"ref time letters", true, {u"100"_s, u"ab"_s, u"30"_s, u"100"_s}, ViewBox::RefTime,
         u"页面刷新时间，只能填写数字；请重新填写！"},
        {"ref time 4", true, {u"100"_s, u"4"_s, u"30"_s, u"100"_s}, ViewBox::RefTime,
         u"页面刷新时间，请填写范围 5 - 60 之间的数字；若填写 0 表示不自动刷新，请重新填写！"},
        {"ref time 61", false, {u"100"_s, u"61"_s, u""_s, u""_s}, ViewBox::RefTime,
         u"页面刷新时间，请填写范围 5 - 60 之间的数字；若填写 0 表示不自动刷新，请重新填写！"},
        {"ref time 4.5 rounds to 4", true, {u"100"_s, u"4.5"_s, u"30"_s, u"100"_s}, ViewBox::RefTime,
         u"页面刷新时间，请填写范围 5 - 60 之间的数字；若填写 0 表示不自动刷新，请重新填写！"},
        {"ref time negative", true, {u"100"_s, u"-30"_s, u"30"_s, u"100"_s}, ViewBox::RefTime,
         u"页面刷新时间，请填写范围 5 - 60 之间的数字；若填写 0 表示不自动刷新，请重新填写！"},
        {"ref time eleven nines", true, {u"100"_s, u"99999999999"_s, u"30"_s, u"100"_s}, ViewBox::RefTime,
         u"页面刷新时间，请填写范围 5 - 60 之间的数字；若填写 0 表示不自动刷新，请重新填写！"},
        {"ref time 5, 60, 60.4 pass", true, {u"100"_s, u"60.4"_s, u"5"_s, u"9999"_s}, std::nullopt, u""},
        {"ref time 5 passes", false, {u"100"_s, u"5"_s, u""_s, u""_s}, std::nullopt, u""},
        {"log ref time letters", true, {u"100"_s, u"0"_s, u"3O"_s, u"100"_s}, ViewBox::LogRefTime,
         u"历史URL记录保留时间，只能填写数字；请重新填写！"},
        {"log ref time 121", true, {u"100"_s, u"0"_s, u"121"_s, u"100"_s}, ViewBox::LogRefTime,
         u"历史URL记录保留时间，请填写范围 5 - 120 之间的数字；请重新填写！"},
        {"log ref time 0", true, {u"100"_s, u"0"_s, u"0"_s, u"100"_s}, ViewBox::LogRefTime,
         u"历史URL记录保留时间，请填写范围 5 - 120 之间的数字；请重新填写！"},
        {"log ref time 120 passes", true, {u"100"_s, u"0"_s, u"120"_s, u"5"_s}, std::nullopt, u""},
        {"show num letters", true, {u"100"_s, u"0"_s, u"30"_s, u"abc"_s}, ViewBox::ShowNum,
         u"显示URL数量，只能填写数字；请重新填写！"},
        {"show num 10000", true, {u"100"_s, u"0"_s, u"30"_s, u"10000"_s}, ViewBox::ShowNum,
         u"显示URL记录数，请填写范围 5 - 9999 之间的数字；请重新填写！"},
        {"show num 4", true, {u"100"_s, u"0"_s, u"30"_s, u"4"_s}, ViewBox::ShowNum,
         u"显示URL记录数，请填写范围 5 - 9999 之间的数字；请重新填写！"},
    };
    // Copied because CheckViewSettings rewrites the texts it is given, as the folding test shows.
    for (const Case& c : cases) {
        ViewSettingTexts texts = c.texts;
        // With apache false only the first two boxes are checked, so "x" in the others passes.
        // Ranges apply to the rounded value: 4.5 fails as 4, 60.4 passes as 60, and eleven nines
        // fails the range rule rather than the number rule.
        const auto failure = CheckViewSettings(texts, c.apache);
        // An ASSERT, so a missing failure is never dereferenced through *c.box. The streamed rule
        // shows any failure that was not expected.
        ASSERT_EQ(failure.has_value(), c.box.has_value()) << c.name << ": " << rule(failure).toStdString();
        if (!failure) continue;
        EXPECT_EQ(failure->box, *c.box) << c.name;
        EXPECT_EQ(rule(failure), QString::fromUtf16(c.rule)) << c.name;
    }
}

TEST(ViewSettings, MessagesCarryTheirExamples) {
    ViewSettingTexts texts{u""_s, u"0"_s, u"30"_s, u"100"_s};
    EXPECT_EQ(CheckViewSettings(texts, true)->message,
              u"显示指定脚本时间，只能填写数字；请重新填写！\r\n\r\n"
              u"如 100 表示，显示IIS中执行时间超过100毫秒的脚本，这样执行正常的脚本就可以忽略！"_s);
    // scriptTime "1" passes, so logRefTime 200 is the first failure, and it gives the range
    // message.
    texts = {u"1"_s, u"0"_s, u"200"_s, u"100"_s};
    EXPECT_EQ(CheckViewSettings(texts, true)->message,
              u"历史URL记录保留时间，请填写范围 5 - 120 之间的数字；请重新填写！\r\n\r\n"
              u"如 30 表示，执行成功的URL只保留30秒！"_s);
    // For the same box, the number rule's message carries a different example from the range
    // rule's message.
    texts = {u"1"_s, u"0"_s, u"x"_s, u"100"_s};
    EXPECT_EQ(CheckViewSettings(texts, true)->message,
              u"历史URL记录保留时间，只能填写数字；请重新填写！\r\n\r\n"
              u"如 30 表示，只显示未执行完成和30秒内的成功执行脚本的。忽略超过30秒的执行成功脚本！"_s);
}

// Every box is folded before the first test; each test trims only its own
// box, so boxes after a failing one keep their blanks.
TEST(ViewSettings, FoldsAllThenTrimsUpToTheFailure) {
    // Traced: all four boxes fold to " 100 ", " 30 ", " 121 " and " 9 ". The first two are trimmed
    // and pass, logRefTime is trimmed and fails at 121, and showNum is never reached, so it keeps
    // its blanks.
    ViewSettingTexts texts{u" １００ "_s, u" ３０ "_s, u" 1２1 "_s, u" ９ "_s};
    const auto failure = CheckViewSettings(texts, true);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->box, ViewBox::LogRefTime);
    EXPECT_EQ(texts.scriptTime, u"100"_s);
    EXPECT_EQ(texts.refTime, u"30"_s);
    EXPECT_EQ(texts.logRefTime, u"121"_s);
    EXPECT_EQ(texts.showNum, u" 9 "_s);

    // The first box fails here, so refTime is folded but never trimmed.
    ViewSettingTexts empty{u""_s, u" ３０ "_s, u"30"_s, u"100"_s};
    ASSERT_EQ(CheckViewSettings(empty, true)->box, ViewBox::ScriptTime);
    EXPECT_EQ(empty.refTime, u" 30 "_s);
}

TEST(ViewSettings, AutoRefreshSeconds) {
    struct Case {
        const char16_t* text;
        int seconds;
    } const cases[] = {
        {u"30", 30}, {u" 0 ", 0}, {u"30.5", 30}, {u"abc", 0}, {u"", 0}, {u"-5", 0},
        {u"99999999999", INT_MAX / 1000}, {u"-99999999999", 0}, {u"3000000", INT_MAX / 1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AutoRefreshSeconds(QString::fromUtf16(c.text)), c.seconds) << QString::fromUtf16(c.text).toStdString();
    }
}

}  // namespace
}  // namespace velomin
