#include "core/get_filter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/commands.h"
#include "core/pages.h"
#include "core/text.h"

namespace kestoval {
namespace {

// What the page is when there is no memory to fill the template.
constexpr char kError1001[] = "ERROR 1001 - char *p1 = (char *)malloc(1024 * 10) ";

// True when the window refuses the response.
bool JudgeWindow(const Config& cfg, const KeywordIndex& kw, std::string_view window, char* strip,
                 ScanHits& hits) {
    const size_t n = SmartTextStrip(window.data(), window.size(), strip);
    AsciiLower(strip, n);
    hits.work.clear();
    const int hit = kw.getCheck.Scan(std::string_view(strip, n), cfg.nBlockGetKeyWord == 1,
                                     cfg.nChkGetKeyWord == 1, hits.work);
    if (hit >= 0) {
        hits.blocked = &kw.getCheck.block_entry(hit);
        return true;
    }
    for (int h : hits.work) hits.recorded.push_back(&kw.getCheck.record_entry(h));
    return false;
}

}  // namespace

GetMode ChooseGetMode(const Config& cfg, const KeywordIndex& kw, const BodyRequest& req) {
    if (!EqualsNoCase(req.method, "GET") || IsCommandPath(req.uri) || HostListed(cfg.arrGetDna, req)) {
        return GetMode::kPass;
    }
    if (cfg.nRepGetKeyWord == 1 || cfg.nRepGetKeyWord == 2) return kw.getKeyd.empty() ? GetMode::kPass : GetMode::kMask;
    const bool check = (cfg.nBlockGetKeyWord == 1 && !kw.getCheck.block_empty()) ||
                       (cfg.nChkGetKeyWord == 1 && !kw.getCheck.record_empty());
    return check ? GetMode::kCheck : GetMode::kPass;
}

std::optional<std::string> JudgeGetBucket(const Config& cfg, const KeywordIndex& kw, std::string_view data,
                                          GetScanBuffer& buf, ScanHits& hits, bool& scanned_to_end) {
    const char* p = data.data();
    const size_t len = data.size();
    bool done = false;
    for (int w = 0; w < kGetMaxWindows && !done; ++w) {
        const size_t start = kGetWindow * static_cast<size_t>(w);
        size_t n = 0;
        if (len < kGetWindow) {
            n = strnlen(p, len);
            done = true;
        } else if (start >= len) {
            done = true;
        } else {
            // A window ends before a NUL byte; the next one still starts 4096 on.
            n = strnlen(p + start, std::min(kGetWindow, len - start));
            done = start + n == len;
        }
        if (n > 0 && JudgeWindow(cfg, kw, std::string_view(p + start, n), buf.strip, hits)) {
            scanned_to_end = done;
            try {
                return strrepl(cfg.strGetShow, *hits.blocked);
            } catch (const std::bad_alloc&) {
                return std::string(kError1001);
            }
        }
    }
    scanned_to_end = done;
    return std::nullopt;
}

void MaskGetBucket(const Config& cfg, const KeywordIndex& kw, char* data, size_t len) noexcept {
    kw.getKeyd.Mask(data, len, cfg.nRepGetKeyWord == 1 ? '*' : ' ');
}

}  // namespace kestoval
