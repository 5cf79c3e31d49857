// POST body filter "i-qiv-resource-1": walks the buckets that a read returns,
// has the core judge each data bucket, logs the keyword hits and answers a
// refusal with its page. Nothing of the data that the reader receives is ever
// changed.
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include "layer.h"

#include "core/keywords.h"
#include "core/post_filter.h"

namespace {

struct PostCtx {
    bool refused;
    kestoval::PostBodyState body;
};
// Lives in the request pool, which never runs a destructor.
static_assert(std::is_trivially_destructible_v<PostCtx>);


kestoval::PostScanBuffers& scan_buffers() {
    thread_local kestoval::PostScanBuffers buf;
    return buf;
}

apr_status_t refuse(ap_filter_t* f, PostCtx* ctx, apr_bucket_brigade* bb, std::string_view page) {
    ctx->refused = true;
    return qiv_out_on_error(f, bb, page);
}

apr_status_t filter(ap_filter_t* f, apr_bucket_brigade* bb, ap_input_mode_t mode, apr_read_type_e block,
                    apr_off_t readbytes) {
    request_rec* r = f->r;
    const kestoval::Config& cfg = qiv_config();
    auto* ctx = static_cast<PostCtx*>(f->ctx);
    if (ctx == nullptr) {
        // What holds for the whole request is decided once.
        const kestoval::BodyRequest req = qiv_body_request(r);
        if (!kestoval::PostFilterApplies(qiv_rules(), req)) {
            ap_remove_input_filter(f);
            return ap_get_brigade(f->next, bb, mode, block, readbytes);
        }
        ctx = new (apr_palloc(r->pool, sizeof(PostCtx))) PostCtx{};
        f->ctx = ctx;
        if (std::optional<std::string> page = kestoval::PostAddressRefusal(cfg, qiv_rules(), req.client_ip)) {
            ap_get_brigade(f->next, bb, mode, block, readbytes);
            return refuse(f, ctx, bb, *page);
        }
        const char* length = apr_table_get(r->headers_in, "Content-Length");
        if (std::optional<std::string> page = kestoval::PostAnnouncedSizeRefusal(
                cfg, length != nullptr ? std::optional<std::string_view>(length) : std::nullopt)) {
            return refuse(f, ctx, bb, *page);
        }
    }
    // Reading on would hand the reader a body with a hole in it.
    if (ctx->refused) return AP_FILTER_ERROR;

    apr_status_t rv = ap_get_brigade(f->next, bb, mode, block, readbytes);
    if (rv != APR_SUCCESS) return rv;

    const kestoval::KeywordIndex& kw = qiv_keywords();
    kestoval::ScanHits& hits = qiv_scan_hits();
    std::optional<std::string> page;
    qiv_each_data_bucket(bb, [&](apr_bucket*, std::string_view data, apr_bucket*) {
        hits.clear();
        page = kestoval::JudgePostBucket(cfg, kw, data, ctx->body, scan_buffers(), hits);
        qiv_log_hits(r, true, hits);
        return page ? BucketStep::kRefuse : BucketStep::kGoOn;
    });
    if (!page && !APR_BRIGADE_EMPTY(bb) && APR_BUCKET_IS_EOS(APR_BRIGADE_LAST(bb))) {
        hits.clear();
        page = kestoval::JudgePostEnd(cfg, kw, ctx->body, scan_buffers(), hits);
        qiv_log_hits(r, true, hits);
    }
    if (page) return refuse(f, ctx, bb, *page);
    return APR_SUCCESS;
}

}  // namespace

apr_status_t kestoval_i_filter(ap_filter_t* f, apr_bucket_brigade* bb, ap_input_mode_t mode,
                               apr_read_type_e block, apr_off_t readbytes) {
    return qiv_guard(f->r, "POST filter", apr_status_t{APR_ENOMEM},
                     [&] { return filter(f, bb, mode, block, readbytes); });
}
