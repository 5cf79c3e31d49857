// GET response filter "o-qiv-resource-1": walks the response's buckets and
// sends what the core decided for each data bucket. In mask mode each data
// bucket is replaced by its masked copy; in check mode the data is passed on
// unchanged unless a refusal page replaces the rest of the response, and the
// handler is then told that the response is over (a script it runs is ended
// with the request instead of writing on into a pipe nobody reads). Both
// modes pass on what they are done with as they go, so a response is never
// held whole, and a script's output reaches the client while the script runs.
// Every data bucket is scanned; a keyword split between buckets is found, and
// in mask mode the bytes that may begin one wait for the next bucket or the
// end of the response.
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "get_body.h"

#include "core/keywords.h"

namespace {

constexpr apr_size_t kPassChunk = 64 * 1024;  // masked bytes held before passing them on

kestoval::GetScanBuffer& scan_buffer() {
    thread_local kestoval::GetScanBuffer buf;
    return buf;
}

apr_bucket* find_eos(apr_bucket_brigade* bb) {
    for (apr_bucket* b = APR_BRIGADE_FIRST(bb); b != APR_BRIGADE_SENTINEL(bb); b = APR_BUCKET_NEXT(b)) {
        if (APR_BUCKET_IS_EOS(b)) return b;
    }
    return nullptr;
}

bool has_data(apr_bucket_brigade* bb) {
    for (apr_bucket* b = APR_BRIGADE_FIRST(bb); b != APR_BRIGADE_SENTINEL(bb); b = APR_BUCKET_NEXT(b)) {
        if (!APR_BUCKET_IS_METADATA(b)) return true;
    }
    return false;
}

// Passes on what the walk is done with while it goes on: every kPassChunk
// bytes, so a long response is never held whole, and before waiting for a
// script's next output, so what it wrote so far reaches the client.
class Outflow {
public:
    Outflow(request_rec* r, GetCtx* ctx, apr_bucket_brigade* bb, GetSink& sink)
        : r_(r), ctx_(ctx), bb_(bb), sink_(sink) {}

    // n more bytes before next are ready to go; false when passing failed.
    bool Ready(apr_size_t n, apr_bucket* next) {
        pending_ += n;
        if (pending_ < kPassChunk || !DataFrom(next)) return true;
        return PassBefore(next);
    }

    // The read of b is about to wait.
    bool Waiting(apr_bucket* b) {
        APR_BUCKET_INSERT_BEFORE(b, apr_bucket_flush_create(r_->connection->bucket_alloc));
        return PassBefore(b);
    }

    apr_status_t status() const { return rv_; }

private:
    // Without more data the rest goes on with the end of the response, so
    // that httpd's byte-range filter sees the whole of it in one brigade.
    bool DataFrom(apr_bucket* b) const {
        for (; b != APR_BRIGADE_SENTINEL(bb_); b = APR_BUCKET_NEXT(b)) {
            if (!APR_BUCKET_IS_METADATA(b)) return true;
        }
        return false;
    }

    bool PassBefore(apr_bucket* at) {
        // Nothing before at (a file read in place): an empty brigade would
        // tell httpd's byte-range filter that the response is not whole.
        if (at == APR_BRIGADE_FIRST(bb_)) return true;
        ctx_->rest = apr_brigade_split_ex(bb_, at, ctx_->rest);
        ctx_->data_out = ctx_->data_out || has_data(bb_);
        rv_ = sink_.Pass(bb_);
        apr_brigade_cleanup(bb_);
        if (rv_ != APR_SUCCESS) {
            apr_brigade_cleanup(ctx_->rest);
            return false;
        }
        APR_BRIGADE_CONCAT(bb_, ctx_->rest);
        pending_ = 0;
        return true;
    }

    request_rec* r_;
    GetCtx* ctx_;
    apr_bucket_brigade* bb_;
    GetSink& sink_;
    apr_size_t pending_ = 0;
    apr_status_t rv_ = APR_SUCCESS;
};

kestoval::FileVerdicts& file_verdicts() {
    static kestoval::FileVerdicts verdicts;
    return verdicts;
}

int64_t wall_clock_ns() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

apr_status_t check(request_rec* r, GetCtx* ctx, apr_bucket_brigade* bb, GetSink& sink) {
    const kestoval::Config& cfg = qiv_config();
    const kestoval::KeywordIndex& kw = qiv_keywords();
    kestoval::ScanHits& hits = qiv_scan_hits();
    // A file sent whole that was found clean before and has not changed
    // since is not read again; its record keywords are recorded again.
    kestoval::FileIdentity id;
    apr_bucket* const whole = ctx->data_out ? nullptr : qiv_whole_file(bb, id);
    if (whole != nullptr) {
        hits.clear();
        if (file_verdicts().Find(id, hits.recorded)) {
            qiv_log_hits(r, false, hits);
            qiv_map_passed_file(r, whole);
            ctx->data_out = true;
            return sink.Pass(bb);
        }
    }
    const int64_t began = whole != nullptr ? wall_clock_ns() : 0;
    // Decided before the walk: a file it reads in place stays a file bucket for httpd to send.
    for (apr_bucket* b = APR_BRIGADE_FIRST(bb); b != APR_BRIGADE_SENTINEL(bb); b = APR_BUCKET_NEXT(b)) {
        if (APR_BUCKET_IS_FILE(b)) qiv_map_passed_file(r, b);
    }
    thread_local std::vector<const std::string*> recorded;
    recorded.clear();
    Outflow out(r, ctx, bb, sink);
    std::optional<std::string> page;
    const auto judged = [&] {
        qiv_log_hits(r, false, hits);
        if (whole != nullptr) recorded.insert(recorded.end(), hits.recorded.begin(), hits.recorded.end());
    };
    // The data is not changed: files are read in place and sent as they are.
    const BucketStep step = qiv_each_data_bucket(
        bb, FileRead::kInPlace,
        [&](apr_bucket*, std::string_view data, apr_bucket* next) {
            hits.clear();
            page = kestoval::JudgeGetBucket(cfg, kw, data, ctx->scan, scan_buffer(), hits);
            judged();
            if (page) return BucketStep::kRefuse;
            return out.Ready(data.size(), next) ? BucketStep::kGoOn : BucketStep::kStop;
        },
        [&](apr_bucket* b) { return out.Waiting(b); });
    if (step == BucketStep::kStop) return out.status();
    if (!page && find_eos(bb) != nullptr) {
        hits.clear();
        page = kestoval::JudgeGetEnd(cfg, kw, ctx->scan, scan_buffer(), hits);
        judged();
    }
    if (page) {
        ctx->refused = true;
        return sink.Refuse(bb, *page, ctx->data_out);
    }
    if (whole != nullptr) file_verdicts().Keep(id, began, recorded);
    ctx->data_out = ctx->data_out || has_data(bb);
    return sink.Pass(bb);
}

apr_status_t mask(request_rec* r, GetCtx* ctx, apr_bucket_brigade* bb, GetSink& sink) {
    const kestoval::Config& cfg = qiv_config();
    const kestoval::KeywordIndex& kw = qiv_keywords();
    apr_bucket_alloc_t* ba = r->connection->bucket_alloc;
    Outflow out(r, ctx, bb, sink);
    const BucketStep step = qiv_each_data_bucket(
        bb, FileRead::kIntoMemory,
        [&](apr_bucket* b, std::string_view data, apr_bucket* next) {
            // The masked copy takes the bucket's place (bucket data may be
            // read-only, a mapped file for one), behind the bytes held back.
            const apr_size_t len = ctx->held.size + data.size();
            char* copy = static_cast<char*>(apr_bucket_alloc(len, ba));
            std::memcpy(copy, ctx->held.bytes, ctx->held.size);
            std::memcpy(copy + ctx->held.size, data.data(), data.size());
            const apr_size_t wait = kestoval::MaskGetBucket(cfg, kw, copy, len);
            ctx->held.Keep(copy, len, wait);
            if (len > wait) {
                APR_BUCKET_INSERT_BEFORE(b, apr_bucket_heap_create(copy, len - wait, apr_bucket_free, ba));
            } else {
                apr_bucket_free(copy);
            }
            apr_bucket_delete(b);
            return out.Ready(len - wait, next) ? BucketStep::kGoOn : BucketStep::kStop;
        },
        [&](apr_bucket* b) { return out.Waiting(b); });
    if (step == BucketStep::kStop) return out.status();
    if (apr_bucket* eos = find_eos(bb); eos != nullptr && ctx->held.size > 0) {
        // Nothing follows that could complete a keyword: the held bytes go out as they are.
        APR_BUCKET_INSERT_BEFORE(eos, apr_bucket_heap_create(ctx->held.bytes, ctx->held.size, nullptr, ba));
        ctx->held.size = 0;
    }
    return sink.Pass(bb);
}

// The response filter's own road: on down the request's filters.
class RequestSink final : public GetSink {
public:
    explicit RequestSink(ap_filter_t* f) : f_(f) {}
    apr_status_t Pass(apr_bucket_brigade* bb) override { return ap_pass_brigade(f_->next, bb); }
    apr_status_t Refuse(apr_bucket_brigade* bb, std::string_view page, bool data_out) override {
        return qiv_out_on_error2(f_, bb, page, data_out);
    }

private:
    ap_filter_t* f_;
};

apr_status_t filter(ap_filter_t* f, apr_bucket_brigade* bb) {
    request_rec* r = f->r;
    auto* ctx = static_cast<GetCtx*>(f->ctx);
    if (ctx == nullptr) {
        const kestoval::GetMode mode = kestoval::ChooseGetMode(qiv_config(), qiv_keywords(), qiv_rules(), qiv_body_request(r));
        if (mode == kestoval::GetMode::kPass) {
            ap_remove_output_filter(f);
            return ap_pass_brigade(f->next, bb);
        }
        ctx = qiv_get_ctx(r, mode);
        f->ctx = ctx;
    }
    // What a handler writes after the page is dropped, and it is told again
    // that the response is over.
    if (ctx->refused) {
        apr_brigade_cleanup(bb);
        return AP_FILTER_ERROR;
    }
    if (APR_BRIGADE_EMPTY(bb)) return ap_pass_brigade(f->next, bb);
    RequestSink sink(f);
    return qiv_get_judge(r, ctx, bb, sink);
}

}  // namespace

GetCtx* qiv_get_ctx(request_rec* r, kestoval::GetMode mode) {
    auto* ctx = new (apr_palloc(r->pool, sizeof(GetCtx))) GetCtx{};
    ctx->mode = mode;
    ctx->rest = apr_brigade_create(r->pool, r->connection->bucket_alloc);
    return ctx;
}

apr_status_t qiv_get_judge(request_rec* r, GetCtx* ctx, apr_bucket_brigade* bb, GetSink& sink) {
    return ctx->mode == kestoval::GetMode::kMask ? mask(r, ctx, bb, sink) : check(r, ctx, bb, sink);
}

apr_status_t kestoval_o_filter(ap_filter_t* f, apr_bucket_brigade* bb) {
    return qiv_guard(f->r, "GET filter", apr_status_t{APR_ENOMEM}, [&] { return filter(f, bb); });
}
