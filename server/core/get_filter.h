// Decisions of the GET response filter. Two modes: mask mode overwrites every
// masking keyword of each data bucket with as many marks as it has bytes, so
// the response keeps its length; check mode never changes the data, scans
// each data bucket in windows of 4096 bytes stripped of blanks and
// punctuation, refuses the response at the first block keyword and hands
// record keywords to the log.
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
inline constexpr int kGetMaxWindows = 26;  // per data bucket

enum class GetMode { kPass, kMask, kCheck };

// The mode for a response, kPass when the filter has nothing to do for it: not
// a GET (method in any case), a command of the module, a host exempted by
// getdna, or no list that the switches would use.
GetMode ChooseGetMode(const Config& cfg, const KeywordIndex& kw, const BodyRequest& req);

// Work room of the window scans of one response.
struct GetScanBuffer {
    char strip[kGetWindow];
};

// Check mode: judges one data bucket window by window, and says in
// scanned_to_end whether the scan reached the bucket's end (a longer bucket is
// scanned in its first kGetMaxWindows windows only). The refusal page, or
// nothing; hits receives the keywords to log, whatever the outcome.
std::optional<std::string> JudgeGetBucket(const Config& cfg, const KeywordIndex& kw, std::string_view data,
                                          GetScanBuffer& buf, ScanHits& hits, bool& scanned_to_end);

// Mask mode: masks data[0, len) in place with the configured mark.
void MaskGetBucket(const Config& cfg, const KeywordIndex& kw, char* data, size_t len) noexcept;

}  // namespace kestoval
