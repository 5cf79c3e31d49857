// The answers of nph scripts, judged where the GET filter would judge them.
//
// mod_cgi and mod_cgid hand what an "nph-" script writes, status line and
// head included, to the first connection filter: every filter of the request
// is cut off, the GET filter with them. So where the GET filter would judge
// the answer, a connection filter tied to the request stands in for it. It
// holds the script's head until the body behind it is judged, lets it pass
// as written, and feeds the body to the GET filter's judgement, which checks
// or masks it as it streams. A refusal before anything went out is a whole
// answer of its own; a later one follows what went out, and the connection
// closes; either way the handler is told the answer is over, as for other
// scripts. An answer that cannot be judged so is refused and the error log
// says why: nothing of it passes unseen.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "get_body.h"

#include "apr_strings.h"
#include "http_protocol.h"
#include "http_request.h"

#include "core/raw_answer.h"

namespace {

enum class NphPhase : uint8_t {
    kBefore,   // the script has not written yet: httpd's own answers pass
    kHead,     // the head is being read and held
    kBody,     // the body is being judged
    kRefused,  // a page ended the answer: the rest is dropped, and the handler told so
    kEnded,    // the script wrote none
};

struct NphCtx {
    request_rec* r;  // the request that runs the script
    NphPhase phase;
    bool head_out;
    char* head;  // kRawHeadMax bytes, from the script's first write
    apr_size_t head_len;
    kestoval::RawHeadReader reader;
    GetCtx* get;
    apr_bucket_brigade* end;  // the end of the request, held out of the walk
};
// Lives in the request pool, which never runs a destructor.
static_assert(std::is_trivially_destructible_v<NphCtx>);

// The handler's cut leaves the request's output starting at a connection
// filter: from then on what arrives is the script's own bytes.
bool written_raw(const request_rec* r) {
    return r->output_filters != nullptr && r->output_filters->frec->ftype >= AP_FTYPE_CONNECTION;
}

apr_status_t send_page(ap_filter_t* f, NphCtx* ctx, apr_bucket_brigade* bb, std::string_view page) {
    apr_brigade_cleanup(bb);
    // Nothing tells the client where the answer ends but the connection.
    f->c->keepalive = AP_CONN_CLOSE;
    const std::string answer = ctx->head_out ? std::string(page) : kestoval::RawPageAnswer(page);
    ctx->head_out = true;
    ctx->phase = NphPhase::kRefused;
    apr_bucket_alloc_t* ba = f->c->bucket_alloc;
    if (!answer.empty()) APR_BRIGADE_INSERT_TAIL(bb, apr_bucket_heap_create(answer.data(), answer.size(), nullptr, ba));
    APR_BRIGADE_INSERT_TAIL(bb, apr_bucket_flush_create(ba));
    APR_BRIGADE_INSERT_TAIL(bb, apr_bucket_eos_create(ba));
    ap_pass_brigade(f->next, bb);
    apr_brigade_cleanup(bb);
    // As the GET filter tells the handler after its page: the script's
    // answer is over, and mod_cgi is not to wait for the script to end it.
    return AP_FILTER_ERROR;
}

apr_status_t refuse_unjudged(ap_filter_t* f, NphCtx* ctx, apr_bucket_brigade* bb, apr_status_t status,
                             const char* why) {
    request_rec* r = ctx->r;
    qiv_log_error(r, status, "GET filter",
                  apr_psprintf(r->pool, "answer of nph script %s refused: %s", r->filename, why));
    return send_page(f, ctx, bb, kestoval::GetRefusalPage(qiv_config(), ""));
}

// The script's head goes out in front of the first judged part of its body.
class NphSink final : public GetSink {
public:
    NphSink(ap_filter_t* f, NphCtx* ctx) : f_(f), ctx_(ctx) {}

    apr_status_t Pass(apr_bucket_brigade* bb) override {
        if (!ctx_->head_out) {
            APR_BRIGADE_INSERT_HEAD(bb, apr_bucket_heap_create(ctx_->head, ctx_->head_len, nullptr, f_->c->bucket_alloc));
            ctx_->head_out = true;
        }
        return ap_pass_brigade(f_->next, bb);
    }

    apr_status_t Refuse(apr_bucket_brigade* bb, std::string_view page, bool) override {
        return send_page(f_, ctx_, bb, page);
    }

private:
    ap_filter_t* f_;
    NphCtx* ctx_;
};

apr_status_t judge_body(ap_filter_t* f, NphCtx* ctx, apr_bucket_brigade* bb) {
    // The head waits for the body.
    if (APR_BRIGADE_EMPTY(bb)) return APR_SUCCESS;
    NphSink sink(f, ctx);
    const apr_status_t rv = qiv_get_judge(ctx->r, ctx->get, bb, sink);
    if (ctx->get->refused) ctx->phase = NphPhase::kRefused;
    return rv;
}

apr_status_t drop_rest(ap_filter_t* f, NphCtx* ctx, apr_bucket_brigade* bb) {
    for (apr_bucket* b = APR_BRIGADE_FIRST(bb); b != APR_BRIGADE_SENTINEL(bb);) {
        apr_bucket* next = APR_BUCKET_NEXT(b);
        if (!APR_BUCKET_IS_METADATA(b) || APR_BUCKET_IS_EOS(b)) apr_bucket_delete(b);
        b = next;
    }
    const apr_status_t rv = APR_BRIGADE_EMPTY(bb) ? APR_SUCCESS : ap_pass_brigade(f->next, bb);
    return ctx->phase == NphPhase::kRefused ? AP_FILTER_ERROR : rv;
}

// The script's answer ended before its head did.
apr_status_t end_in_head(ap_filter_t* f, NphCtx* ctx, apr_bucket_brigade* bb) {
    if (ctx->head_len == 0) {
        // It wrote nothing: there is nothing to judge.
        ctx->phase = NphPhase::kEnded;
        return APR_BRIGADE_EMPTY(bb) ? APR_SUCCESS : ap_pass_brigade(f->next, bb);
    }
    return refuse_unjudged(f, ctx, bb, APR_SUCCESS, ctx->reader.Read({ctx->head, ctx->head_len}, true).why);
}

apr_status_t read_head(ap_filter_t* f, NphCtx* ctx, apr_bucket_brigade* bb) {
    if (ctx->head == nullptr) ctx->head = static_cast<char*>(apr_palloc(ctx->r->pool, kestoval::kRawHeadMax));
    for (apr_bucket* b = APR_BRIGADE_FIRST(bb); b != APR_BRIGADE_SENTINEL(bb); b = APR_BRIGADE_FIRST(bb)) {
        if (APR_BUCKET_IS_EOS(b)) return end_in_head(f, ctx, bb);
        // Nothing to flush while the head is held.
        if (APR_BUCKET_IS_METADATA(b)) {
            apr_bucket_delete(b);
            continue;
        }
        const char* data;
        apr_size_t len;
        const apr_status_t rv = apr_bucket_read(b, &data, &len, APR_BLOCK_READ);
        if (rv != APR_SUCCESS) return refuse_unjudged(f, ctx, bb, rv, "its answer could not be read");
        const apr_size_t before = ctx->head_len;
        const apr_size_t take = std::min(len, kestoval::kRawHeadMax - before);
        std::memcpy(ctx->head + before, data, take);
        ctx->head_len += take;
        const kestoval::RawHead head = ctx->reader.Read({ctx->head, ctx->head_len}, false);
        if (head.state == kestoval::RawHead::State::kRefuse) return refuse_unjudged(f, ctx, bb, APR_SUCCESS, head.why);
        if (head.state == kestoval::RawHead::State::kDone) {
            // The rest of b is the body's start.
            ctx->head_len = head.length;
            if (head.length - before < len) apr_bucket_split(b, head.length - before);
            apr_bucket_delete(b);
            ctx->phase = NphPhase::kBody;
            return judge_body(f, ctx, bb);
        }
        apr_bucket_delete(b);
    }
    return APR_SUCCESS;
}

apr_status_t step(ap_filter_t* f, NphCtx* ctx, apr_bucket_brigade* bb) {
    switch (ctx->phase) {
        case NphPhase::kBefore:
            // An error page or an interim answer of httpd's went through the
            // request's filters.
            if (!written_raw(ctx->r)) return ap_pass_brigade(f->next, bb);
            ctx->phase = NphPhase::kHead;
            return read_head(f, ctx, bb);
        case NphPhase::kHead:
            return read_head(f, ctx, bb);
        case NphPhase::kBody:
            return judge_body(f, ctx, bb);
        case NphPhase::kRefused:
        case NphPhase::kEnded:
            break;
    }
    return drop_rest(f, ctx, bb);
}

apr_bucket* find_eor(apr_bucket_brigade* bb) {
    for (apr_bucket* b = APR_BRIGADE_FIRST(bb); b != APR_BRIGADE_SENTINEL(bb); b = APR_BUCKET_NEXT(b)) {
        if (AP_BUCKET_IS_EOR(b)) return b;
    }
    return nullptr;
}

apr_status_t qiv_nph_filter(ap_filter_t* f, apr_bucket_brigade* bb) {
    auto* ctx = static_cast<NphCtx*>(f->ctx);
    apr_bucket* eor = find_eor(bb);
    if (eor == nullptr) return qiv_guard(ctx->r, "GET filter", apr_status_t{APR_ENOMEM}, [&] { return step(f, ctx, bb); });
    // Passing the end of the request frees the request and ctx with it: a
    // refusal must not drop it, and nothing may touch ctx after it went.
    apr_bucket_brigade* end = apr_brigade_split_ex(bb, eor, ctx->end);
    apr_status_t rv = qiv_guard(ctx->r, "GET filter", apr_status_t{APR_ENOMEM}, [&] {
        apr_status_t st = APR_BRIGADE_EMPTY(bb) ? APR_SUCCESS : step(f, ctx, bb);
        if (ctx->phase == NphPhase::kHead) st = end_in_head(f, ctx, bb);
        return st;
    });
    apr_brigade_cleanup(bb);
    APR_BRIGADE_CONCAT(bb, end);
    ap_remove_output_filter(f);
    const apr_status_t passed = ap_pass_brigade(f->next, bb);
    return rv != APR_SUCCESS ? rv : passed;
}

// The first connection filter: where mod_cgi's cut leaves the answer.
ap_filter_rec_t* nph_filter() {
    static ap_filter_rec_t rec = qiv_private_filter("kestoval-nph", qiv_nph_filter, AP_FTYPE_CONNECTION);
    return &rec;
}

apr_status_t remove_filter(void* f) {
    ap_remove_output_filter(static_cast<ap_filter_t*>(f));
    return APR_SUCCESS;
}

}  // namespace

bool qiv_nph_script(const request_rec* r) {
    // As mod_cgi and mod_cgid tell an nph script.
    if (r->handler == nullptr || r->filename == nullptr) return false;
    if (std::strcmp(r->handler, "cgi-script") != 0 && std::strcmp(r->handler, "application/x-httpd-cgi") != 0) {
        return false;
    }
    const char* slash = std::strrchr(r->filename, '/');
    return std::strncmp(slash != nullptr ? slash + 1 : r->filename, "nph-", 4) == 0;
}

int qiv_judge_nph(request_rec* r, kestoval::GetMode mode) {
    if (r->main != nullptr) {
        // Its answer would go out inside the page's, past every filter; the
        // page goes out without it, as without a part that cannot be served.
        qiv_log_error(r, APR_SUCCESS, "GET filter",
                      apr_psprintf(r->pool, "nph script %s refused as part of a page: its answer cannot be judged",
                                   r->filename));
        return HTTP_FORBIDDEN;
    }
    conn_rec* c = r->connection;
    auto* ctx = new (apr_pcalloc(r->pool, sizeof(NphCtx))) NphCtx{};
    ctx->r = r;
    ctx->get = qiv_get_ctx(r, mode);
    ctx->end = apr_brigade_create(r->pool, c->bucket_alloc);
    ap_filter_t* f = ap_add_output_filter_handle(nph_filter(), ctx, r, c);
    // Gone with the request, whether or not its end passed the filter.
    apr_pool_cleanup_register(r->pool, f, remove_filter, apr_pool_cleanup_null);
    return DECLINED;
}
