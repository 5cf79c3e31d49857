// Decisions of the GET response filter. Two modes: mask mode overwrites every
// masking keyword of each data bucket with as many marks as it has bytes, so
// the response keeps its length; check mode never changes the data, scans
// every data bucket in windows of 4096 bytes stripped of blanks and
// punctuation, refuses the response at the first block keyword and hands
// record keywords to the log, each once per response. Both modes find
// keywords split between buckets and windows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/body_filter.h"
#include "core/config.h"
#include "core/keywords.h"

namespace kestoval {

inline constexpr size_t kGetWindow = 4096;

enum class GetMode { kPass, kMask, kCheck };

// The mode for a response, kPass when the filter has nothing to do for it: not
// a GET (method in any case), an answer of a command handler of the module, a
// host exempted by getdna, or no list that the switches would use.
GetMode ChooseGetMode(const Config& cfg, const KeywordIndex& kw, const RuleIndexes& rules, const BodyRequest& req);

// Work room of the window scans of one response.
struct GetScanBuffer {
    char window[kCarryMax + kGetWindow];
    char strip[kCarryMax + kGetWindow + kCarryMax];
};

// What check mode keeps of one response from bucket to bucket.
struct GetScanState {
    SmartStream smart;
    WrittenKeywords<kFilterListCap> recorded;
};

// Check mode: judges the next data bucket of the response window by window.
// The refusal page, or nothing; hits receives the keywords to log, whatever
// the outcome.
std::optional<std::string> JudgeGetBucket(const Config& cfg, const KeywordIndex& kw, std::string_view data,
                                          GetScanState& state, GetScanBuffer& buf, ScanHits& hits);

// Check mode, at the end of the response: judges what was held back.
std::optional<std::string> JudgeGetEnd(const Config& cfg, const KeywordIndex& kw, GetScanState& state,
                                       GetScanBuffer& buf, ScanHits& hits);

// Mask mode: masks text[0, n) in place with the configured mark and returns
// how many bytes at its end must wait for the next bucket, which may complete
// a keyword that they begin. text is what the last call held back followed by
// the new bucket; at the end of the response, what is held goes out as it is.
size_t MaskGetBucket(const Config& cfg, const KeywordIndex& kw, char* text, size_t n) noexcept;

}  // namespace kestoval
