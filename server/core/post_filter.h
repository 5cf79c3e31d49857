// Decisions of the POST body filter. Each data bucket that a read returns is
// judged on its own, in a fixed order: the size limit; the page-trojan pattern
// on the text as received; then, on the URL-unescaped text, the script- and
// page-trojan patterns and the ordinary block and record keywords; last the
// smart block and record keywords on the same text stripped of blanks and
// punctuation.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/body_filter.h"
#include "core/config.h"
#include "core/keywords.h"

namespace kestoval {

// Scan text and its terminating zero.
inline constexpr size_t kPostScanBuffer = 8192;
// A longer bucket is scanned in its first kPostLongBucketScan bytes only.
inline constexpr size_t kPostWholeBucketMax = 8191;
inline constexpr size_t kPostLongBucketScan = 8000;

// True when the filter judges the request at all: a POST (method in any
// case), not a command of the module, to a host not exempted by postdna.
// Whatever else holds for the request, nothing is checked otherwise.
bool PostFilterApplies(const Config& cfg, const BodyRequest& req);

// The address rule (postip): the page that refuses client_ip, or nothing.
std::optional<std::string> PostAddressRefusal(const Config& cfg, std::string_view client_ip);

// Work room of the bucket scans of one request.
struct PostScanBuffers {
    char scan[kPostScanBuffer];
    char strip[kPostScanBuffer];
};

// Judges one data bucket: the refusal page, or nothing when the bucket
// passes. hits receives the keywords to log, whatever the outcome.
std::optional<std::string> JudgePostBucket(const Config& cfg, const KeywordIndex& kw, std::string_view data,
                                           PostScanBuffers& buf, ScanHits& hits);

}  // namespace kestoval
