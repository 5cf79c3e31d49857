// GET response filter "o-qiv-resource-1".
//
// Two modes. Mask mode overwrites every masking keyword in each data bucket
// with as many marks as it has bytes, so the response keeps its length; the
// masked part is passed on as it is done, so a large response is never held
// whole. Check mode never changes the data: it scans each data bucket in
// windows of 4096 bytes, stripped of blanks and punctuation, refuses the
// response at the first block keyword and logs record keywords; within one
// call it stops after the first data bucket scanned to its end.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "layer.h"

#include "core/keywords.h"
#include "core/pages.h"

namespace {

constexpr size_t kWindow = 4096;
constexpr int kMaxWindows = 26;             // per data bucket
constexpr apr_size_t kPassChunk = 64 * 1024;  // masked bytes held before passing them on

constexpr char kError1001[] = "ERROR 1001 - char *p1 = (char *)malloc(1024 * 10) ";

enum class Mode : unsigned char { kMask, kCheck };

struct GetCtx {
    Mode mode;
    bool refused;
    bool data_out;             // an earlier brigade has been passed on
    char* strip;               // check mode: one stripped window and its zero
    apr_bucket_brigade* rest;  // mask mode: what is still to be masked
};

bool is_get(const request_rec* r) { return r->method != nullptr && strcasecmp(r->method, "GET") == 0; }


// Returns the page when the window refuses the response.
bool judge_window(request_rec* r, GetCtx* ctx, const char* text, size_t len, std::string& page) {
    const kestoval::Config& cfg = qiv_config();
    const kestoval::KeywordIndex& kw = qiv_keywords();
    size_t n = kestoval::SmartTextStrip(text, len, ctx->strip);
    kestoval::AsciiLower(ctx->strip, n);
    std::string_view stripped(ctx->strip, n);
    std::vector<int>& hits = qiv_hit_buffer();
    hits.clear();
    int hit = kw.getCheck.Scan(stripped, cfg.nBlockGetKeyWord == 1, cfg.nChkGetKeyWord == 1, hits);
    if (hit >= 0) {
        const std::string& entry = kw.getCheck.block_entry(hit);
        qiv_log_keyword_hit(r, false, true, entry);
        try {
            page = kestoval::strrepl(cfg.strGetShow, entry);
        } catch (const std::bad_alloc&) {
            page = kError1001;
        }
        return true;
    }
    for (int h : hits) qiv_log_keyword_hit(r, false, false, kw.getCheck.record_entry(h));
    return false;
}

// Scans one data bucket in its windows. done tells that the scan reached the
// bucket's end (a longer bucket is scanned in its first 26 windows only).
bool judge_bucket(request_rec* r, GetCtx* ctx, const char* data, size_t len, bool& done, std::string& page) {
    done = false;
    for (int w = 0; w < kMaxWindows && !done; ++w) {
        size_t start = kWindow * static_cast<size_t>(w);
        size_t n;
        if (len < kWindow) {
            n = strnlen(data, len);
            done = true;
        } else if (start >= len) {
            n = 0;
            done = true;
        } else {
            // A window ends before a NUL byte; the next one still starts 4096 on.
            n = strnlen(data + start, std::min(kWindow, len - start));
            done = start + n == len;
        }
        if (judge_window(r, ctx, n > 0 ? data + start : data, n, page)) return true;
    }
    return false;
}

apr_status_t check(ap_filter_t* f, GetCtx* ctx, apr_bucket_brigade* bb) {
    request_rec* r = f->r;
    bool scanned_to_end = false;
    bool any_data = false;
    std::string page;
    for (apr_bucket* b = APR_BRIGADE_FIRST(bb); b != APR_BRIGADE_SENTINEL(bb);) {
        if (APR_BUCKET_IS_METADATA(b)) {
            b = APR_BUCKET_NEXT(b);
            continue;
        }
        any_data = true;
        // The rest goes on unscanned once one data bucket was scanned whole.
        if (scanned_to_end) break;
        const char* data;
        apr_size_t len;
        if (apr_bucket_read(b, &data, &len, APR_BLOCK_READ) != APR_SUCCESS) {
            b = APR_BUCKET_NEXT(b);
            continue;
        }
        apr_bucket* next = APR_BUCKET_NEXT(b);
        if (len == 0) {
            apr_bucket_delete(b);
        } else if (judge_bucket(r, ctx, data, len, scanned_to_end, page)) {
            ctx->refused = true;
            return qiv_out_on_error2(f, bb, page, ctx->data_out);
        }
        b = next;
    }
    ctx->data_out = ctx->data_out || any_data;
    return ap_pass_brigade(f->next, bb);
}

apr_status_t mask(ap_filter_t* f, GetCtx* ctx, apr_bucket_brigade* bb) {
    const kestoval::MaskList& list = qiv_keywords().getKeyd;
    const char mark = qiv_config().nRepGetKeyWord == 1 ? '*' : ' ';
    apr_bucket_alloc_t* ba = f->c->bucket_alloc;
    apr_size_t held = 0;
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
            b = next;
            continue;
        }
        // The masked copy takes the bucket's place (bucket data may be
        // read-only, a mapped file for one).
        char* copy = static_cast<char*>(apr_bucket_alloc(len + 1, ba));
        memcpy(copy, data, len);
        copy[len] = '\0';
        list.Mask(copy, len, mark);
        APR_BUCKET_INSERT_BEFORE(b, apr_bucket_heap_create(copy, len, apr_bucket_free, ba));
        apr_bucket_delete(b);
        held += len;
        if (held >= kPassChunk && next != APR_BRIGADE_SENTINEL(bb)) {
            ctx->rest = apr_brigade_split_ex(bb, next, ctx->rest);
            apr_status_t rv = ap_pass_brigade(f->next, bb);
            apr_brigade_cleanup(bb);
            if (rv != APR_SUCCESS) {
                apr_brigade_cleanup(ctx->rest);
                return rv;
            }
            APR_BRIGADE_CONCAT(bb, ctx->rest);
            held = 0;
        }
        b = next;
    }
    return ap_pass_brigade(f->next, bb);
}

// The mode for this response, or false when the filter has nothing to do.
bool choose_mode(const request_rec* r, const kestoval::Config& cfg, Mode& mode) {
    if (!is_get(r) || qiv_is_command_request(r) || qiv_host_listed(r, cfg.arrGetDna)) return false;
    const kestoval::KeywordIndex& kw = qiv_keywords();
    if (cfg.nRepGetKeyWord == 1 || cfg.nRepGetKeyWord == 2) {
        mode = Mode::kMask;
        return !kw.getKeyd.empty();
    }
    mode = Mode::kCheck;
    return (cfg.nBlockGetKeyWord == 1 && !kw.getCheck.block_empty()) ||
           (cfg.nChkGetKeyWord == 1 && !kw.getCheck.record_empty());
}

apr_status_t filter(ap_filter_t* f, apr_bucket_brigade* bb) {
    request_rec* r = f->r;
    auto* ctx = static_cast<GetCtx*>(f->ctx);
    if (ctx == nullptr) {
        Mode mode;
        if (!choose_mode(r, qiv_config(), mode)) {
            ap_remove_output_filter(f);
            return ap_pass_brigade(f->next, bb);
        }
        ctx = static_cast<GetCtx*>(apr_pcalloc(r->pool, sizeof(GetCtx)));
        ctx->mode = mode;
        if (mode == Mode::kCheck) {
            ctx->strip = static_cast<char*>(apr_palloc(r->pool, kWindow + 1));
        } else {
            ctx->rest = apr_brigade_create(r->pool, f->c->bucket_alloc);
        }
        f->ctx = ctx;
    }
    // What a handler writes after the page is dropped.
    if (ctx->refused) {
        apr_brigade_cleanup(bb);
        return APR_SUCCESS;
    }
    if (APR_BRIGADE_EMPTY(bb)) return ap_pass_brigade(f->next, bb);
    return ctx->mode == Mode::kMask ? mask(f, ctx, bb) : check(f, ctx, bb);
}

}  // namespace

apr_status_t kestoval_o_filter(ap_filter_t* f, apr_bucket_brigade* bb) {
    try {
        return filter(f, bb);
    } catch (...) {
        return APR_ENOMEM;
    }
}
