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

// The trojan carries fit in front of the raw text, behind a held escape.
static_assert(kPatternLiteralMax - 1 + 2 <= kCarryMax);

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

// Block list first, record list second, on one lower-cased text; true when
// a block entry hit.
bool ScanPair(const Config& cfg, const KeywordPair& lists, std::string_view text, size_t carried,
              ScanHits& hits) {
    hits.work.clear();
    const int hit = lists.Scan(text, cfg.nBlockPostKeyWord == 1, cfg.nChkPostKeyWord == 1, hits.work, carried);
    if (hit >= 0) {
        hits.blocked = &lists.block_entry(hit);
        return true;
    }
    for (int h : hits.work) hits.recorded.push_back(&lists.record_entry(h));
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

// Unescapes the piece raw[0, n) as received into text (n becomes its
// length), moving the trojan patterns on through both forms: the page of the
// pattern completed first in the body, if one was.
std::optional<std::string> UnescapeJudgingTrojans(const Config& cfg, TrojanState& tr, char* raw, size_t& n,
                                                  char* text) {
    const uint64_t raw_at = tr.raw.total;
    std::optional<uint64_t> raw_hit;
    if (cfg.nBlockGuama == 1) {
        const std::string_view part = tr.raw.Join(raw, n);
        raw_hit = AdvancePatterns(cfg.arrBlockGuama, tr.guama, tr.raw, part);
        tr.raw.Pass(part);
    }
    // An unescaped pattern completed within the bytes made wholly before the
    // raw hit's last byte came first.
    const bool raw_hit_here = raw_hit && *raw_hit > raw_at;
    const size_t before_raw_hit = raw_hit_here ? UnescapedWithin(raw, n, *raw_hit - raw_at - 1) : 0;
    // The unescaped text moves to the fixed start, so a carry fits in front.
    n = UrlUnescape(raw, n);
    std::memmove(text, raw, n);
    if (cfg.nBlockMuma == 1 || cfg.nBlockGuama == 1) {
        const uint64_t at = tr.unescaped.total;
        const std::string_view part = tr.unescaped.Join(text, n);
        std::optional<uint64_t> script, page;
        if (cfg.nBlockMuma == 1) script = AdvancePatterns(cfg.arrBlockMuma, tr.muma, tr.unescaped, part);
        if (cfg.nBlockGuama == 1) page = AdvancePatterns(cfg.arrBlockGuamaEx, tr.guama_ex, tr.unescaped, part);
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
    char* raw = body.escape.PutBefore(text);
    if (!piece.empty()) std::memcpy(text, piece.data(), piece.size());
    size_t n = static_cast<size_t>(text - raw) + piece.size();
    const size_t hold = last ? 0 : EscapeBeginningAtEnd(raw, n);
    body.escape.Keep(raw, n, hold);
    n -= hold;
    if (auto page = UnescapeJudgingTrojans(cfg, body.trojans, raw, n, text)) return page;
    if (cfg.nBlockPostKeyWord != 1 && cfg.nChkPostKeyWord != 1) return std::nullopt;

    // The text is lowered by the first list tested on it; the strip sees it
    // as received when no ordinary list was (an "&NBSP;" then stays letters).
    const bool ordinary = Tested(cfg, kw.postOrdinary);
    if (ordinary) {
        AsciiLower(text, n);
        char* begin = body.ordinary.PutBefore(text);
        const size_t carried = body.ordinary.size;
        const std::string_view scan(begin, carried + n);
        body.ordinary.Keep(scan.data(), scan.size(), CarryFor(kw.postOrdinary.longest()));
        if (ScanPair(cfg, kw.postOrdinary, scan, carried, hits)) return KeywordPage(cfg, *hits.blocked);
    }
    // Lists that test nothing need no stripped text: the strip and its
    // lowering were a fifth of the filter's time with empty lists.
    if (!Tested(cfg, kw.postSmart)) return std::nullopt;
    size_t carried = 0;
    const std::string_view stripped = StripStreamed(body.smart, text, n, last, !ordinary, buf.strip,
                                                    CarryFor(kw.postSmart.longest()), carried);
    if (ScanPair(cfg, kw.postSmart, stripped, carried, hits)) return KeywordPage(cfg, *hits.blocked);
    return std::nullopt;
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
