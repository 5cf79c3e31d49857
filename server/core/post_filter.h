// Decisions of the POST body filter. Each data bucket that a read returns is
// judged in a fixed order: the size limit, counted over the whole body; the
// page-trojan pattern
// on the text as received; then, on the URL-unescaped text, the script- and
// page-trojan patterns and the ordinary block and record keywords; last the
// smart block and record keywords on the same text stripped of blanks and
// punctuation.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The size limit (postsize) against the body length that Content-Length
// announces: the size page when it is over the limit, so the body need not
// be read at all. A missing or unreadable length refuses nothing.
std::optional<std::string> PostAnnouncedSizeRefusal(const Config& cfg,
                                                    std::optional<std::string_view> content_length);

// What the filter keeps of one request body from read to read.
struct PostBodyState {
    uint64_t received = 0;  // data bytes judged so far
};

// Work room of the bucket scans of one request.
struct PostScanBuffers {
    char scan[kPostScanBuffer];
    char strip[kPostScanBuffer];
};

// Judges the next data bucket of the body: the refusal page, or nothing when
// the bucket passes. hits receives the keywords to log, whatever the outcome.
std::optional<std::string> JudgePostBucket(const Config& cfg, const KeywordIndex& kw, std::string_view data,
                                           PostBodyState& body, PostScanBuffers& buf, ScanHits& hits);

}  // namespace kestoval
