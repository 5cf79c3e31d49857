#include "core/post_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/pages.h"
#include "core/pattern_stream.h"
#include "core/rules.h"
#include "core/text.h"

namespace kestoval {
namespace {

// The unescaped text's trojan tail fits in front of it.
static_assert(kPatternLiteralMax - 1 <= kCarryMax);

// What the page is when there is no memory to fill the template.
constexpr char kError1002[] = "ERROR 1002 - char *p1 = (char *)malloc(1024 * 10) ";
constexpr char kError1003[] = "ERROR 1003 - char *p1 = (char *)malloc(1024 * 10) ";
constexpr char kError1004[] = "ERROR 1004 - char *p1 = (char *)malloc(1024 * 10) ";

std::string KeywordPage(const Config& cfg, const std::string& keyword) {
    try {
        return strrepl2(cfg.strPostShow, keyword);
    } catch (const std::bad_alloc&) {
        return kError1002;
    }
}

static_assert(kKeywordListCap <= kFilterListCap);

// The record entries lists[work[from, to)] hit, those whose keyword the body
// has not written yet.
void Record(const KeywordPair& lists, const std::vector<int>& work, size_t from, size_t to, PostBodyState& body,
            ScanHits& hits) {
    for (size_t k = from; k < to; ++k) {
        if (body.recorded.First(lists.record_key(work[k]))) hits.recorded.push_back(&lists.record_entry(work[k]));
    }
}

// Block list first, record list second, on one lower-cased text; true when
// a block entry hit.
bool ScanPair(const Config& cfg, const KeywordPair& lists, std::string_view text, size_t carried,
              PostBodyState& body, ScanHits& hits) {
    hits.work.clear();
    const int hit = lists.Scan(text, cfg.nBlockPostKeyWord == 1, cfg.nChkPostKeyWord == 1, hits.work, carried);
    if (hit >= 0) {
        hits.blocked = &lists.block_entry(hit);
        return true;
    }
    Record(lists, hits.work, 0, hits.work.size(), body, hits);
    return false;
}

}  // namespace

bool PostFilterApplies(const RuleIndexes& rules, const BodyRequest& req) {
    return EqualsNoCase(req.method, "POST") && !req.command && !HostListed(rules.postDna, req);
}

std::optional<std::string> PostAddressRefusal(const Config& cfg, const RuleIndexes& rules,
                                              std::string_view client_ip) {
    if (cfg.nPostIp != 1 && cfg.nPostIp != 2) return std::nullopt;
    const bool listed = rules.postIp.Any(client_ip);
    // 1 refuses the listed addresses, 2 all others (an empty list refuses nothing).
    const bool refuse = cfg.nPostIp == 1 ? listed : (!rules.postIp.empty() && !listed);
    if (!refuse) return std::nullopt;
    try {
        return strreplip(cfg.strPostIpShow, client_ip);
    } catch (const std::bad_alloc&) {
        return std::string(cfg.nPostIp == 1 ? kError1003 : kError1004);
    }
}

std::optional<std::string> PostAnnouncedSizeRefusal(const Config& cfg,
                                                    std::optional<std::string_view> content_length) {
    if (cfg.nPostSize <= 0 || !content_length || content_length->empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : *content_length) {
        if (c < '0' || c > '9') return std::nullopt;
        // Anything this long is over every limit.
        if (n > UINT64_MAX / 16) break;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n <= static_cast<uint64_t>(cfg.nPostSize)) return std::nullopt;
    return PostSizePage(cfg.nPostSize);
}

namespace {

int HexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Bytes at the end of raw text that begin a percent escape the next piece ends.
size_t EscapeBeginningAtEnd(const char* p, size_t n) {
    if (n >= 1 && p[n - 1] == '%') return 1;
    if (n >= 2 && p[n - 2] == '%' && HexDigit(p[n - 1])) return 2;
    return 0;
}

// The raw bytes of a piece in two runs that unescape apart: the escape held
// back at the end of the piece before with what completes it from the read
// (the held bytes alone where nothing does), then the rest of the read, which
// is judged and unescaped where it lies: copying it first cost a tenth of
// the work before the keyword scans.
struct RawPiece {
    char head_bytes[3];
    size_t head_size = 0;
    std::string_view rest;

    std::string_view head() const noexcept { return {head_bytes, head_size}; }
};
static_assert(sizeof(RawPiece::head_bytes) <= kPatternHeadMax);

// The raw bytes of piece after what escape held; escape then holds what the
// piece's end cuts of an escape, unless last.
RawPiece TakeRaw(Carry& escape, std::string_view piece, bool last) noexcept {
    RawPiece raw;
    const size_t held = escape.size;
    std::memcpy(raw.head_bytes, escape.bytes, held);
    size_t taken = 0;
    if (held > 0 && held + piece.size() >= 3) {
        std::memcpy(raw.head_bytes + held, piece.data(), 3 - held);
        // '%' is no hex digit, so where these bytes are no escape none begins in them.
        if (HexDigit(raw.head_bytes[1]) && HexDigit(raw.head_bytes[2])) taken = 3 - held;
    }
    raw.head_size = held + taken;
    raw.rest = piece.substr(taken);
    if (last) {
        escape.size = 0;
        return raw;
    }
    // A rest this short cannot hold the end alone.
    char joined[sizeof(raw.head_bytes) + 1];
    std::string_view end = raw.rest;
    if (end.size() < 2) {
        std::memcpy(joined, raw.head_bytes, raw.head_size);
        if (!end.empty()) joined[raw.head_size] = end[0];
        end = {joined, raw.head_size + end.size()};
    }
    const size_t hold = EscapeBeginningAtEnd(end.data(), end.size());
    escape.Keep(end.data(), end.size(), hold);
    if (hold <= raw.rest.size()) {
        raw.rest.remove_suffix(hold);
    } else {
        raw.head_size -= hold - raw.rest.size();
        raw.rest = {};
    }
    return raw;
}

// How many unescaped bytes come wholly from the first m raw bytes.
size_t MadeWithin(const RawPiece& raw, size_t m) noexcept {
    if (m < raw.head_size) return UnescapedWithin(raw.head_bytes, raw.head_size, m);
    return UnescapedWithin(raw.head_bytes, raw.head_size, raw.head_size) +
           UnescapedWithin(raw.rest.data(), raw.rest.size(), m - raw.head_size);
}

// Unescapes the raw piece into text, which has kCarryMax bytes of room
// before it (n receives its length), moving the trojan patterns on through
// both forms: the page of the pattern completed first in the body, if one was.
std::optional<std::string> UnescapeJudgingTrojans(const Config& cfg, TrojanState& tr, const RawPiece& raw,
                                                  char* text, size_t& n) {
    const uint64_t raw_at = tr.raw.total;
    std::optional<uint64_t> raw_hit;
    if (cfg.nBlockGuama == 1) {
        raw_hit = AdvancePatterns(cfg.arrBlockGuama, tr.guama, tr.raw, raw.head(), raw.rest);
        tr.raw.Pass(raw.head(), raw.rest);
    }
    // An unescaped pattern completed within the bytes made wholly before the
    // raw hit's last byte came first.
    const bool raw_hit_here = raw_hit && *raw_hit > raw_at;
    const size_t before_raw_hit = raw_hit_here ? MadeWithin(raw, *raw_hit - raw_at - 1) : 0;
    n = UrlUnescape(raw.head_bytes, raw.head_size, text);
    n += UrlUnescape(raw.rest.data(), raw.rest.size(), text + n);
    if (cfg.nBlockMuma == 1 || cfg.nBlockGuama == 1) {
        const uint64_t at = tr.unescaped.total;
        const std::string_view part = tr.unescaped.Join(text, n);
        std::optional<uint64_t> script, page;
        PartSearch search;
        if (cfg.nBlockMuma == 1) script = AdvancePatterns(cfg.arrBlockMuma, tr.muma, tr.unescaped, part, search);
        if (cfg.nBlockGuama == 1)
            page = AdvancePatterns(cfg.arrBlockGuamaEx, tr.guama_ex, tr.unescaped, part, search);
        tr.unescaped.Pass(part);
        const bool script_first = script && (!page || *script <= *page);
        const std::optional<uint64_t> first = script_first ? script : page;
        if (first && (!raw_hit || (raw_hit_here && *first <= at + before_raw_hit))) {
            return script_first ? BlockMumaPage() : BlockGuamaPage();
        }
    }
    if (raw_hit) return BlockGuamaPage();
    return std::nullopt;
}

// A list pair that a scan of the body would test at least one entry of.
bool Tested(const Config& cfg, const KeywordPair& lists) {
    return (cfg.nBlockPostKeyWord == 1 && !lists.block_empty()) || (cfg.nChkPostKeyWord == 1 && !lists.record_empty());
}

// One piece of the body (at most kPostPiece bytes), after what the pieces
// before it held back; last says the body ends with it.
std::optional<std::string> JudgePiece(const Config& cfg, const KeywordIndex& kw, std::string_view piece, bool last,
                                      PostBodyState& body, PostScanBuffers& buf, ScanHits& hits) {
    char* const text = buf.scan + kCarryMax;
    size_t n = 0;
    if (auto page = UnescapeJudgingTrojans(cfg, body.trojans, TakeRaw(body.escape, piece, last), text, n)) return page;
    if (cfg.nBlockPostKeyWord != 1 && cfg.nChkPostKeyWord != 1) return std::nullopt;

    // The text is lowered by the first list tested on it; the strip sees it
    // as received when no ordinary list was (an "&NBSP;" then stays letters).
    const bool ordinary = Tested(cfg, kw.postOrdinary);
    const bool smart = Tested(cfg, kw.postSmart);
    const bool combined = ordinary && smart && kw.postCombined.built();
    std::string_view lowered;
    size_t lowered_carried = 0;
    if (ordinary) {
        AsciiLower(text, n);
        char* begin = body.ordinary.PutBefore(text);
        lowered_carried = body.ordinary.size;
        lowered = std::string_view(begin, lowered_carried + n);
        body.ordinary.Keep(lowered.data(), lowered.size(), CarryFor(kw.postOrdinary.longest()));
        if (!combined && ScanPair(cfg, kw.postOrdinary, lowered, lowered_carried, body, hits))
            return KeywordPage(cfg, *hits.blocked);
    }
    // Lists that test nothing need no stripped text: the strip and its
    // lowering were a fifth of the filter's time with empty lists.
    if (!smart) return std::nullopt;
    const size_t longest = combined ? kw.postCombined.stripped_longest() : kw.postSmart.longest();
    size_t carried = 0;
    const std::string_view stripped =
        StripStreamed(body.smart, text, n, last, !ordinary, buf.strip, CarryFor(longest), carried);
    if (!combined) {
        if (ScanPair(cfg, kw.postSmart, stripped, carried, body, hits)) return KeywordPage(cfg, *hits.blocked);
        return std::nullopt;
    }
    hits.work.clear();
    const CombinedPairs::Hits got = kw.postCombined.Scan(lowered, lowered_carried, stripped, carried,
                                                         cfg.nBlockPostKeyWord == 1, cfg.nChkPostKeyWord == 1,
                                                         hits.work);
    const KeywordPair* blocked_in = got.ordinary_block >= 0 ? &kw.postOrdinary : &kw.postSmart;
    const int blocked = got.ordinary_block >= 0 ? got.ordinary_block : got.smart_block;
    Record(kw.postOrdinary, hits.work, 0, got.ordinary_records, body, hits);
    Record(kw.postSmart, hits.work, got.ordinary_records, hits.work.size(), body, hits);
    if (blocked < 0) return std::nullopt;
    hits.blocked = &blocked_in->block_entry(blocked);
    return KeywordPage(cfg, *hits.blocked);
}

bool AnyScan(const Config& cfg) {
    return cfg.nChkPostKeyWord == 1 || cfg.nBlockPostKeyWord == 1 || cfg.nBlockMuma == 1 || cfg.nBlockGuama == 1;
}

}  // namespace

std::optional<std::string> JudgePostBucket(const Config& cfg, const KeywordIndex& kw, std::string_view data,
                                           PostBodyState& body, PostScanBuffers& buf, ScanHits& hits) {
    body.received += data.size();
    if (cfg.nPostSize > 0 && body.received > static_cast<uint64_t>(cfg.nPostSize)) return PostSizePage(cfg.nPostSize);
    if (!AnyScan(cfg)) return std::nullopt;
    for (size_t at = 0; at < data.size(); at += kPostPiece) {
        if (auto page = JudgePiece(cfg, kw, data.substr(at, kPostPiece), false, body, buf, hits)) return page;
    }
    return std::nullopt;
}

std::optional<std::string> JudgePostEnd(const Config& cfg, const KeywordIndex& kw, PostBodyState& body,
                                        PostScanBuffers& buf, ScanHits& hits) {
    if (!AnyScan(cfg) || (body.escape.size == 0 && body.smart.held.size == 0)) return std::nullopt;
    return JudgePiece(cfg, kw, {}, true, body, buf, hits);
}

}  // namespace kestoval
