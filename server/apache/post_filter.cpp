// POST body filter "i-qiv-resource-1".
//
// Every data bucket that a read returns is judged on its own, in a fixed
// order: the size limit; the page-trojan pattern on the raw text; then, on the
// URL-unescaped text, the script- and page-trojan patterns and the ordinary
// block and record keywords; last the smart block and record keywords on the
// same text stripped of blanks and punctuation. A refusal answers the request
// with a page; record hits only go to the firewall log. Nothing of the data
// that the reader receives is ever changed.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "layer.h"

#include "core/keywords.h"
#include "core/pages.h"
#include "core/rules.h"

namespace {

constexpr size_t kScanBuf = 8192;           // scan text and its terminating zero
constexpr size_t kWholeBucketMax = 8191;    // a longer bucket is scanned...
constexpr size_t kLongBucketScan = 8000;    // ...in its first 8000 bytes only

constexpr char kError1002[] = "ERROR 1002 - char *p1 = (char *)malloc(1024 * 10) ";
constexpr char kError1003[] = "ERROR 1003 - char *p1 = (char *)malloc(1024 * 10) ";
constexpr char kError1004[] = "ERROR 1004 - char *p1 = (char *)malloc(1024 * 10) ";

struct PostCtx {
    bool refused;
    char* scan;   // kScanBuf bytes, taken on the first scan
    char* strip;  // kScanBuf bytes
};

bool is_post(const request_rec* r) { return r->method != nullptr && strcasecmp(r->method, "POST") == 0; }


// True when the address rule refuses the request; page then holds the answer.
bool address_refused(const request_rec* r, const kestoval::Config& cfg, std::string& page) {
    if (cfg.nPostIp != 1 && cfg.nPostIp != 2) return false;
    const char* ip = r->connection->client_ip != nullptr ? r->connection->client_ip : "";
    size_t n = std::min(cfg.arrPostIp.size(), kFilterListCap);
    bool listed = false;
    for (size_t i = 0; i < n && !listed; ++i) listed = kestoval::RuleMatch(ip, cfg.arrPostIp[i]);
    bool refuse = cfg.nPostIp == 1 ? listed : (n > 0 && !listed);
    if (!refuse) return false;
    try {
        page = kestoval::strreplip(cfg.strPostIpShow, ip);
    } catch (const std::bad_alloc&) {
        page = cfg.nPostIp == 1 ? kError1003 : kError1004;
    }
    return true;
}

bool any_pattern(const kestoval::RuleList& patterns, std::string_view text) {
    for (const auto& p : patterns) {
        if (p.size() < 2) break;
        if (kestoval::WildcardMatch(text, p)) return true;
    }
    return false;
}

std::string keyword_page(const kestoval::Config& cfg, const std::string& keyword) {
    try {
        return kestoval::strrepl2(cfg.strPostShow, keyword);
    } catch (const std::bad_alloc&) {
        return kError1002;
    }
}

// Block list first, record list second, on one lower-cased text.
bool keyword_lists(request_rec* r, const kestoval::Config& cfg, const kestoval::KeywordPair& lists,
                   std::string_view text, std::string& page) {
    std::vector<int>& hits = qiv_hit_buffer();
    hits.clear();
    int hit = lists.Scan(text, cfg.nBlockPostKeyWord == 1, cfg.nChkPostKeyWord == 1, hits);
    if (hit >= 0) {
        qiv_log_keyword_hit(r, true, true, lists.block_entry(hit));
        page = keyword_page(cfg, lists.block_entry(hit));
        return true;
    }
    for (int h : hits) qiv_log_keyword_hit(r, true, false, lists.record_entry(h));
    return false;
}

// True when the bucket refuses the request; page then holds the answer.
bool judge_bucket(request_rec* r, PostCtx* ctx, const char* data, size_t len, std::string& page) {
    const kestoval::Config& cfg = qiv_config();
    if (cfg.nPostSize > 0 && len > static_cast<size_t>(cfg.nPostSize)) {
        page = kestoval::PostSizePage(cfg.nPostSize);
        return true;
    }
    if (cfg.nChkPostKeyWord != 1 && cfg.nBlockPostKeyWord != 1 && cfg.nBlockMuma != 1 && cfg.nBlockGuama != 1) {
        return false;
    }
    if (ctx->scan == nullptr) {
        ctx->scan = static_cast<char*>(apr_palloc(r->pool, kScanBuf));
        ctx->strip = static_cast<char*>(apr_palloc(r->pool, kScanBuf));
    }
    char* scan = ctx->scan;
    size_t n = len <= kWholeBucketMax ? len : kLongBucketScan;
    memcpy(scan, data, n);
    scan[n] = '\0';

    if (cfg.nBlockGuama == 1 && any_pattern(cfg.arrBlockGuama, std::string_view(scan, strnlen(scan, n)))) {
        page = kestoval::BlockGuamaPage();
        return true;
    }
    ap_unescape_url(scan);
    // An escaped NUL ends the text for every later step.
    std::string_view text(scan, strlen(scan));
    if (cfg.nBlockMuma == 1 && any_pattern(cfg.arrBlockMuma, text)) {
        page = kestoval::BlockMumaPage();
        return true;
    }
    if (cfg.nBlockGuama == 1 && any_pattern(cfg.arrBlockGuamaEx, text)) {
        page = kestoval::BlockGuamaPage();
        return true;
    }
    if (cfg.nBlockPostKeyWord != 1 && cfg.nChkPostKeyWord != 1) return false;

    const kestoval::KeywordIndex& kw = qiv_keywords();
    // The text is lowered by the first list tested on it; the strip sees it
    // as received when no ordinary list was (an "&NBSP;" then stays letters).
    const bool ordinary = (cfg.nBlockPostKeyWord == 1 && !kw.postOrdinary.block_empty()) ||
                          (cfg.nChkPostKeyWord == 1 && !kw.postOrdinary.record_empty());
    if (ordinary) {
        kestoval::AsciiLower(scan, text.size());
        if (keyword_lists(r, cfg, kw.postOrdinary, text, page)) return true;
    }
    size_t stripped = kestoval::SmartTextStrip(scan, text.size(), ctx->strip);
    if (!ordinary) kestoval::AsciiLower(ctx->strip, stripped);
    return keyword_lists(r, cfg, kw.postSmart, std::string_view(ctx->strip, stripped), page);
}

apr_status_t refuse(ap_filter_t* f, PostCtx* ctx, apr_bucket_brigade* bb, const std::string& page) {
    ctx->refused = true;
    return qiv_out_on_error(f, bb, page);
}

apr_status_t filter(ap_filter_t* f, apr_bucket_brigade* bb, ap_input_mode_t mode, apr_read_type_e block,
                    apr_off_t readbytes) {
    request_rec* r = f->r;
    auto* ctx = static_cast<PostCtx*>(f->ctx);
    if (ctx == nullptr) {
        const kestoval::Config& cfg = qiv_config();
        // The verdicts below hold for the whole request: decide them once.
        // A listed host skips every check, the address rule and the size limit too.
        if (!is_post(r) || qiv_is_command_request(r) || qiv_host_listed(r, cfg.arrPostDna)) {
            ap_remove_input_filter(f);
            return ap_get_brigade(f->next, bb, mode, block, readbytes);
        }
        ctx = static_cast<PostCtx*>(apr_pcalloc(r->pool, sizeof(PostCtx)));
        f->ctx = ctx;
        std::string page;
        if (address_refused(r, cfg, page)) {
            ap_get_brigade(f->next, bb, mode, block, readbytes);
            return refuse(f, ctx, bb, page);
        }
    }
    // Reading on would hand the reader a body with a hole in it.
    if (ctx->refused) return AP_FILTER_ERROR;

    apr_status_t rv = ap_get_brigade(f->next, bb, mode, block, readbytes);
    if (rv != APR_SUCCESS) return rv;

    std::string page;
    for (apr_bucket* b = APR_BRIGADE_FIRST(bb); b != APR_BRIGADE_SENTINEL(bb);) {
        if (APR_BUCKET_IS_METADATA(b)) {
            b = APR_BUCKET_NEXT(b);
            continue;
        }
        const char* data;
        apr_size_t len;
        if (apr_bucket_read(b, &data, &len, APR_BLOCK_READ) != APR_SUCCESS) {
            b = APR_BUCKET_NEXT(b);
            continue;
        }
        apr_bucket* next = APR_BUCKET_NEXT(b);
        if (len == 0) {
            apr_bucket_delete(b);
        } else if (judge_bucket(r, ctx, data, len, page)) {
            return refuse(f, ctx, bb, page);
        }
        b = next;
    }
    return APR_SUCCESS;
}

}  // namespace

apr_status_t kestoval_i_filter(ap_filter_t* f, apr_bucket_brigade* bb, ap_input_mode_t mode,
                               apr_read_type_e block, apr_off_t readbytes) {
    try {
        return filter(f, bb, mode, block, readbytes);
    } catch (...) {
        return APR_ENOMEM;
    }
}
