#include "core/post_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/commands.h"
#include "core/pages.h"
#include "core/rules.h"
#include "core/text.h"

namespace kestoval {
namespace {

// What the page is when there is no memory to fill the template.
constexpr char kError1002[] = "ERROR 1002 - char *p1 = (char *)malloc(1024 * 10) ";
constexpr char kError1003[] = "ERROR 1003 - char *p1 = (char *)malloc(1024 * 10) ";
constexpr char kError1004[] = "ERROR 1004 - char *p1 = (char *)malloc(1024 * 10) ";

bool AnyPattern(const RuleList& patterns, std::string_view text) {
    for (const auto& p : patterns) {
        if (p.size() < 2) break;
        if (WildcardMatch(text, p)) return true;
    }
    return false;
}

std::string KeywordPage(const Config& cfg, const std::string& keyword) {
    try {
        return strrepl2(cfg.strPostShow, keyword);
    } catch (const std::bad_alloc&) {
        return kError1002;
    }
}

// Block list first, record list second, on one lower-cased text; true when
// a block entry hit.
bool ScanPair(const Config& cfg, const KeywordPair& lists, std::string_view text, ScanHits& hits) {
    hits.work.clear();
    const int hit = lists.Scan(text, cfg.nBlockPostKeyWord == 1, cfg.nChkPostKeyWord == 1, hits.work);
    if (hit >= 0) {
        hits.blocked = &lists.block_entry(hit);
        return true;
    }
    for (int h : hits.work) hits.recorded.push_back(&lists.record_entry(h));
    return false;
}

}  // namespace

bool PostFilterApplies(const Config& cfg, const BodyRequest& req) {
    return EqualsNoCase(req.method, "POST") && !IsCommandPath(req.uri) && !HostListed(cfg.arrPostDna, req);
}

std::optional<std::string> PostAddressRefusal(const Config& cfg, std::string_view client_ip) {
    if (cfg.nPostIp != 1 && cfg.nPostIp != 2) return std::nullopt;
    const size_t n = std::min(cfg.arrPostIp.size(), kFilterListCap);
    bool listed = false;
    for (size_t i = 0; i < n && !listed; ++i) listed = RuleMatch(client_ip, cfg.arrPostIp[i]);
    // 1 refuses the listed addresses, 2 all others (an empty list refuses nothing).
    const bool refuse = cfg.nPostIp == 1 ? listed : (n > 0 && !listed);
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

std::optional<std::string> JudgePostBucket(const Config& cfg, const KeywordIndex& kw, std::string_view data,
                                           PostBodyState& body, PostScanBuffers& buf, ScanHits& hits) {
    body.received += data.size();
    if (cfg.nPostSize > 0 && body.received > static_cast<uint64_t>(cfg.nPostSize)) return PostSizePage(cfg.nPostSize);
    if (cfg.nChkPostKeyWord != 1 && cfg.nBlockPostKeyWord != 1 && cfg.nBlockMuma != 1 && cfg.nBlockGuama != 1) {
        return std::nullopt;
    }
    char* scan = buf.scan;
    size_t n = data.size() <= kPostWholeBucketMax ? data.size() : kPostLongBucketScan;
    std::memcpy(scan, data.data(), n);
    // The text ends at its first NUL, as received and again once unescaped.
    n = strnlen(scan, n);
    if (cfg.nBlockGuama == 1 && AnyPattern(cfg.arrBlockGuama, std::string_view(scan, n))) return BlockGuamaPage();
    n = strnlen(scan, UrlUnescape(scan, n));
    const std::string_view text(scan, n);
    if (cfg.nBlockMuma == 1 && AnyPattern(cfg.arrBlockMuma, text)) return BlockMumaPage();
    if (cfg.nBlockGuama == 1 && AnyPattern(cfg.arrBlockGuamaEx, text)) return BlockGuamaPage();
    if (cfg.nBlockPostKeyWord != 1 && cfg.nChkPostKeyWord != 1) return std::nullopt;

    // The text is lowered by the first list tested on it; the strip sees it
    // as received when no ordinary list was (an "&NBSP;" then stays letters).
    const bool ordinary = (cfg.nBlockPostKeyWord == 1 && !kw.postOrdinary.block_empty()) ||
                          (cfg.nChkPostKeyWord == 1 && !kw.postOrdinary.record_empty());
    if (ordinary) {
        AsciiLower(scan, n);
        if (ScanPair(cfg, kw.postOrdinary, text, hits)) return KeywordPage(cfg, *hits.blocked);
    }
    const size_t stripped = SmartTextStrip(scan, n, buf.strip);
    if (!ordinary) AsciiLower(buf.strip, stripped);
    if (ScanPair(cfg, kw.postSmart, std::string_view(buf.strip, stripped), hits)) {
        return KeywordPage(cfg, *hits.blocked);
    }
    return std::nullopt;
}

}  // namespace kestoval
