/*
 * Checks that each GBK text constant reaches the binary as exactly the byte sequence listed beside
 * it, independent of the source file's encoding.
 */
#include <gtest/gtest.h>

#include "core/gbk_texts.h"

namespace {

// Expected bytes come from iconv -f UTF-8 -t GBK, not from our build.
TEST(GbkTexts, LeaveTheCompilerAsGbkBytes) {
    using namespace kestoval::gbk;
    // got is the constant under test and want its expected bytes; string_view compares content and
    // length, so a missing or extra byte fails.
    struct Case {
        const char* name;
        std::string_view got, want;
    } cases[] = {
        {"font", kFontSong, "\xcb\xce\xcc\xe5"},
        {"full-width space", kFullWidthSpace, "\xa1\xa1"},
        {"method page title", kTitleFirewall,
         "Nuvaro Apache \xcd\xf8\xd5\xbe\xb7\xc0\xbb\xf0\xc7\xbd"},
        {"method message start", kReqMetBefore,
         "\xb5\xb1\xc7\xb0\xb7\xfe\xce\xf1\xc6\xf7\xb2\xbb\xd4\xca\xd0\xed\xb4\xcbHTTP\xb7\xbd\xb7\xa8("},
        {"SQL message end", kBlockSqlAfter,
         "\xa3\xa9\xa3\xac\xd4\xdd\xca\xb1\xce\xde\xb7\xa8\xb7\xc3\xce\xca\xa3\xa1"},
        {"curly quotes", kBlockGuama,
         "\xb5\xb1\xc7\xb0\xb7\xa2\xcb\xcd\xb5\xc4\xc4\xda\xc8\xdd\xd6\xd0\xbf\xc9\xc4\xdc\xb0\xfc\xba\xac"
         "\xa1\xb0\xcd\xf8\xd2\xb3\xb9\xd2\xc2\xed\xa1\xb1\xc4\xda\xc8\xdd\xa3\xac\xd4\xdd\xca\xb1\xce\xde"
         "\xb7\xa8\xb7\xa2\xcb\xcd\xa3\xa1"},
    };
    // Each mismatch is reported under its case name, and the loop goes on to the remaining cases.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

}  // namespace
