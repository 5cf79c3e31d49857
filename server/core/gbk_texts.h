// The module's fixed Chinese texts, as the GBK bytes it sends and logs.
#pragma once

#include <string_view>

namespace kestoval::gbk {

extern const std::string_view kFontSong;  // "宋体"

// --- Hourly firewall log ---
extern const std::string_view kLogHead;          // document start, 19 lines
extern const std::string_view kLogBannerTitle;   // banner text before the product link
// Head table, indexed by row - 1: label, and the text shown when the row's
// feature is off (empty for rows that are always shown).
extern const std::string_view kLogRowLabel[15];
extern const std::string_view kLogRowOff[15];
extern const std::string_view kLogGzipOn;         // row 2 when on
extern const std::string_view kLogPostSizeBefore; // row 7: before the limit
extern const std::string_view kLogPostSizeAfter;  // row 7: after the limit
extern const std::string_view kLogPostIpDeny;     // row 13, postip = 1
extern const std::string_view kLogPostIpAllow;    // row 13, postip = 2
// Keyword records.
extern const std::string_view kLogKeywordBlocked;
extern const std::string_view kLogKeywordRecorded;
extern const std::string_view kLogVerdictPostBlocked;
extern const std::string_view kLogVerdictPostRecorded;
extern const std::string_view kLogVerdictGetBlocked;
extern const std::string_view kLogVerdictGetRecorded;

}  // namespace kestoval::gbk
