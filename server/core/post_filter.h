// Decisions of the POST body filter. Each data bucket that a read returns is
// judged, in pieces of at most kPostPiece bytes, in a fixed order: the size
// limit, counted over the whole body; the page-trojan pattern
// on the text as received; then, on the URL-unescaped text, the script- and
// page-trojan patterns and the ordinary block and record keywords; last the
// smart block and record keywords on the same text stripped of blanks and
// punctuation. Trojan patterns match the body as one text: where several
// complete in one piece, the page is that of the one completed first in the
// body, ties going in the order above, so the page does not depend on how
// the body was cut into reads. A record keyword is written once per body,
// where it is first found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/body_filter.h"
#include "core/config.h"
#include "core/keywords.h"
#include "core/pattern_stream.h"

namespace kestoval {

// A bucket is scanned in pieces of this many bytes (what the network hands
// over at once); keywords carry across pieces and buckets.
inline constexpr size_t kPostPiece = 8000;

// True when the filter judges the request at all: a POST (method in any
// case), not answered by a command handler of the module, to a host not
// exempted by postdna.
// Whatever else holds for the request, nothing is checked otherwise.
bool PostFilterApplies(const RuleIndexes& rules, const BodyRequest& req);

// The address rule (postip): the page that refuses client_ip, or nothing.
std::optional<std::string> PostAddressRefusal(const Config& cfg, const RuleIndexes& rules,
                                              std::string_view client_ip);

// The size limit (postsize) against the body length that Content-Length
// announces: the size page when it is over the limit, so the body need not
// be read at all. A missing or unreadable length refuses nothing.
std::optional<std::string> PostAnnouncedSizeRefusal(const Config& cfg,
                                                    std::optional<std::string_view> content_length);

// Where the trojan patterns have got in the body as received and in the
// body unescaped. A body is matched as one text, whatever its reads.
struct TrojanState {
    PatternStream raw, unescaped;
    PatternProgress guama, muma, guama_ex;
};

// What the filter keeps of one request body from read to read.
struct PostBodyState {
    uint64_t received = 0;  // data bytes judged so far
    Carry escape;           // a percent escape cut at the end of the last piece
    TrojanState trojans;
    Carry ordinary;         // the unescaped, lowered text's carry
    SmartStream smart;
    WrittenKeywords<2 * kFilterListCap> recorded;  // both record lists
};

// Work room of the bucket scans of one request.
struct PostScanBuffers {
    char scan[kCarryMax + kPostPiece + kCarryMax];
    char strip[kCarryMax + kPostPiece + kCarryMax];
};

// Judges the next data bucket of the body: the refusal page, or nothing when
// the bucket passes. hits receives the keywords to log, whatever the outcome.
std::optional<std::string> JudgePostBucket(const Config& cfg, const KeywordIndex& kw, std::string_view data,
                                           PostBodyState& body, PostScanBuffers& buf, ScanHits& hits);

// At the end of the body: judges what was held back for the next bucket.
std::optional<std::string> JudgePostEnd(const Config& cfg, const KeywordIndex& kw, PostBodyState& body,
                                        PostScanBuffers& buf, ScanHits& hits);

}  // namespace kestoval
