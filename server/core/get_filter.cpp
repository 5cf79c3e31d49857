/*
 * Picks a mode per response in ChooseGetMode, then works buckets in that mode. Check mode slices
 * each bucket into kGetWindow pieces for JudgeWindow, which strips each piece and scans it with
 * the getCheck pair. JudgeGetEnd then scans what stripping held back. GetScanState and
 * GetScanBuffer belong to one response and must go, in bucket order, to each of its calls. Mask
 * mode instead overwrites keywords in place and reports how many trailing bytes to hold.
 */
#include "core/get_filter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/pages.h"
#include "core/text.h"

namespace kestoval {
namespace {

// What the page is when there is no memory to fill the template.
constexpr char kError1001[] = "ERROR 1001 - char *p1 = (char *)malloc(1024 * 10) ";

// True when the window refuses the response.
bool JudgeWindow(const Config& cfg, const KeywordIndex& kw, std::string_view window, bool last,
                 GetScanState& state, GetScanBuffer& buf, ScanHits& hits) {
    // The window goes kCarryMax bytes into buf.window, leaving the front free; a window of at most
    // kGetWindow bytes fills the rest exactly.
    char* const text = buf.window + kCarryMax;
    if (!window.empty()) std::memcpy(text, window.data(), window.size());
    size_t carried = 0;
    const std::string_view scan = StripStreamed(state.smart, text, window.size(), last, true, buf.strip,
                                                CarryFor(kw.getCheck.longest()), carried);
    hits.work.clear();
    // Scan returns a block entry index or -1; carried keeps a pattern lying wholly in bytes
    // scanned by the previous window from being reported twice.
    const int hit = kw.getCheck.Scan(scan, cfg.nBlockGetKeyWord == 1, cfg.nChkGetKeyWord == 1, hits.work, carried);
    if (hit >= 0) {
        hits.blocked = &kw.getCheck.block_entry(hit);
        return true;
    }
    // Record hits are kept only the first time their key is seen in this response, so a keyword
    // repeated across windows is logged once.
    for (int h : hits.work) {
        if (state.recorded.First(kw.getCheck.record_key(h))) hits.recorded.push_back(&kw.getCheck.record_entry(h));
    }
    return false;
}

}  // namespace

std::string GetRefusalPage(const Config& cfg, std::string_view keyword) {
    try {
        return strrepl(cfg.strGetShow, keyword);
    } catch (const std::bad_alloc&) {
        return std::string(kError1001);
    }
}

GetMode ChooseGetMode(const Config& cfg, const KeywordIndex& kw, const RuleIndexes& rules, const BodyRequest& req) {
    if (!EqualsNoCase(req.method, "GET") || req.command || HostListed(rules.getDna, req)) {
        return GetMode::kPass;
    }
    // A masking switch of 1 or 2 takes precedence: the response is masked, never checked, even
    // when the check switches are on.
    if (cfg.nRepGetKeyWord == 1 || cfg.nRepGetKeyWord == 2) return kw.getKeyd.empty() ? GetMode::kPass : GetMode::kMask;
    const bool check = (cfg.nBlockGetKeyWord == 1 && !kw.getCheck.block_empty()) ||
                       (cfg.nChkGetKeyWord == 1 && !kw.getCheck.record_empty());
    return check ? GetMode::kCheck : GetMode::kPass;
}

bool MapPassedFile(bool mapping_allowed, int64_t size) noexcept { return mapping_allowed && size >= kMapFileFrom; }

std::optional<std::string> JudgeGetBucket(const Config& cfg, const KeywordIndex& kw, std::string_view data,
                                          GetScanState& state, GetScanBuffer& buf, ScanHits& hits) {
    // A 10000-byte bucket gives windows at 0, 4096 and 8192, of 4096, 4096 and 1808 bytes.
    for (size_t at = 0; at < data.size(); at += kGetWindow) {
        if (JudgeWindow(cfg, kw, data.substr(at, kGetWindow), false, state, buf, hits)) {
            return GetRefusalPage(cfg, *hits.blocked);
        }
    }
    return std::nullopt;
}

std::optional<std::string> JudgeGetEnd(const Config& cfg, const KeywordIndex& kw, GetScanState& state,
                                       GetScanBuffer& buf, ScanHits& hits) {
    // Nothing held back means every byte was already scanned.
    if (state.smart.held.size == 0) return std::nullopt;
    if (JudgeWindow(cfg, kw, {}, true, state, buf, hits)) return GetRefusalPage(cfg, *hits.blocked);
    return std::nullopt;
}

size_t MaskGetBucket(const Config& cfg, const KeywordIndex& kw, char* text, size_t n) noexcept {
    kw.getKeyd.Mask(text, n, cfg.nRepGetKeyWord == 1 ? '*' : ' ');
    // The carry never exceeds n, so a short bucket is held back whole.
    return std::min(n, CarryFor(kw.getKeyd.longest()));
}

}  // namespace kestoval
