// Sending a block page from inside a body filter and ending the response there.
//
// Once a page has ended the response, nothing more of the request may reach
// the client: a filter that swallows every later brigade is put in front of
// the protocol filters, and the connection is closed afterwards, since the
// unread rest of the body (or a response cut short) would leave it out of step.
#include "layer.h"

#include "http_protocol.h"

#include "core/pages.h"

namespace {

apr_status_t qiv_swallow(ap_filter_t*, apr_bucket_brigade* bb) {
    apr_brigade_cleanup(bb);
    return APR_SUCCESS;
}

ap_filter_rec_t* swallow_filter() {
    static ap_filter_rec_t rec = qiv_private_filter("kestoval-swallow", qiv_swallow, AP_FTYPE_CONTENT_SET);
    return &rec;
}

apr_bucket* page_bucket(std::string_view page, apr_bucket_alloc_t* ba) {
    // A heap bucket without a free function copies the page: the caller's
    // text need not outlive the call.
    return apr_bucket_heap_create(page.data(), page.size(), nullptr, ba);
}

}  // namespace

apr_status_t qiv_out_on_error(ap_filter_t* f, apr_bucket_brigade* bb, std::string_view page) {
    request_rec* r = f->r;
    apr_brigade_cleanup(bb);
    // Before the page, so that its headers announce the close.
    r->connection->keepalive = AP_CONN_CLOSE;
    // A response that is already complete gets no page behind it.
    if (!r->eos_sent) {
        qiv_whole_answer(r);
        ap_set_content_type(r, kestoval::kPageContentType);
        ap_set_content_length(r, static_cast<apr_off_t>(page.size()));
        apr_bucket_alloc_t* ba = r->connection->bucket_alloc;
        apr_bucket_brigade* out = apr_brigade_create(r->pool, ba);
        if (!page.empty()) APR_BRIGADE_INSERT_TAIL(out, page_bucket(page, ba));
        APR_BRIGADE_INSERT_TAIL(out, apr_bucket_flush_create(ba));
        APR_BRIGADE_INSERT_TAIL(out, apr_bucket_eos_create(ba));
        ap_pass_brigade(r->output_filters, out);
        apr_brigade_cleanup(out);
    }
    ap_add_output_filter_handle(swallow_filter(), nullptr, r, r->connection);
    // The reader has been answered: it must stop and must not take what it
    // has as the whole body.
    return AP_FILTER_ERROR;
}

apr_status_t qiv_out_on_error2(ap_filter_t* f, apr_bucket_brigade* bb, std::string_view page, bool data_out) {
    request_rec* r = f->r;
    apr_brigade_cleanup(bb);
    if (data_out || r->sent_bodyct) {
        // The page follows what went out; the client cannot tell where the
        // response ends unless the connection does.
        r->connection->keepalive = AP_CONN_CLOSE;
    }
    qiv_whole_answer(r);
    ap_set_content_type(r, kestoval::kPageContentType);
    ap_set_content_length(r, static_cast<apr_off_t>(page.size()));
    apr_bucket_alloc_t* ba = r->connection->bucket_alloc;
    if (!page.empty()) APR_BRIGADE_INSERT_TAIL(bb, page_bucket(page, ba));
    APR_BRIGADE_INSERT_TAIL(bb, apr_bucket_flush_create(ba));
    APR_BRIGADE_INSERT_TAIL(bb, apr_bucket_eos_create(ba));
    ap_pass_brigade(f->next, bb);
    apr_brigade_cleanup(bb);
    // The response is over: a handler told so stops producing it. Success
    // would keep a script writing into a pipe that nobody reads any more,
    // and mod_cgi waiting for it until Timeout.
    return AP_FILTER_ERROR;
}
