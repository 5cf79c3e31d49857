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

// --- Block pages ---------------------------------------------------------
extern const std::string_view kFullWidthSpace;  // U+3000, bytes A1 A1

// Page titles.
extern const std::string_view kTitleFirewall;              // method page
extern const std::string_view kTitleProWebsiteFirewall;    // URL-length page
extern const std::string_view kTitleProFirewall;           // every other page

// Messages; a value, where the page has one, goes between Before and After.
extern const std::string_view kReqMetBefore;
extern const std::string_view kReqMetAfter;
extern const std::string_view kUrlLenBefore;
extern const std::string_view kUrlLenAfter;
extern const std::string_view kBlockSqlBefore;
extern const std::string_view kBlockSqlAfter;
extern const std::string_view kBlockFilePathBefore;
extern const std::string_view kBlockFilePathAfter;
extern const std::string_view kBlockMuma;
extern const std::string_view kBlockGuama;
extern const std::string_view kPostSizeBefore;
extern const std::string_view kPostSizeAfter;

}  // namespace kestoval::gbk

namespace kestoval::gbk {

// --- Live table and command pages -------------------------------------------
extern const std::string_view kLiveStarted;   // stage when entered
extern const std::string_view kLiveSending;   // stage after fixups
extern const std::string_view kLiveDone;      // stage when finished

extern const std::string_view kLogHeadEx;     // HTML head of every command page
extern const std::string_view kPasswordHint;
extern const std::string_view kScriptOnlySet;
extern const std::string_view kScriptAllSet;
extern const std::string_view kStatusOnSet;
extern const std::string_view kStatusOffSet;
extern const std::string_view kRestartBegin;
extern const std::string_view kRestartDone;
extern const std::string_view kMonitorUnknown;

extern const std::string_view kLogNotFound;
extern const std::string_view kLogStatError;
extern const std::string_view kLogFileNotFound;
extern const std::string_view kLogDelNone;
extern const std::string_view kLogDelFile;    // "<br>文件 ", then the full path
extern const std::string_view kLogDelOk;
extern const std::string_view kLogDelFail;
extern const std::string_view kLogDelDone;
extern const std::string_view kLogUnknown;

}  // namespace kestoval::gbk
