// Handlers for the integration tests only.
//   kestoval-echo:  reads the whole request body and answers it back; the
//                   headers X-Echo-Status (last read status) and X-Echo-Eos
//                   (1 when the body ended with end-of-stream) tell how the
//                   read went.
//   kestoval-sleep: sleeps ?ms=N milliseconds, then answers "slept".
// Both echo the request's Accept-Encoding in X-Seen-Accept-Encoding.
#include <cstdlib>
#include <string>

#include "httpd.h"
// httpd.h first: the other headers rely on what it includes.
#include "apr_strings.h"
#include "http_config.h"
#include "http_protocol.h"
#include "util_filter.h"

extern "C" {
extern module AP_MODULE_DECLARE_DATA kestoval_testmod_module;
}

namespace {

void echo_accept_encoding(request_rec* r) {
    const char* ae = apr_table_get(r->headers_in, "Accept-Encoding");
    apr_table_setn(r->headers_out, "X-Seen-Accept-Encoding", ae ? ae : "(none)");
}

int echo_handler(request_rec* r) {
    if (r->handler == nullptr || std::string(r->handler) != "kestoval-echo") return DECLINED;
    echo_accept_encoding(r);
    std::string body;
    apr_status_t rv = APR_SUCCESS;
    bool eos = false;
    apr_bucket_brigade* bb = apr_brigade_create(r->pool, r->connection->bucket_alloc);
    // A reader that is handed empty brigades forever would spin: bound the loop.
    for (int rounds = 0; rounds < 100000 && !eos; ++rounds) {
        rv = ap_get_brigade(r->input_filters, bb, AP_MODE_READBYTES, APR_BLOCK_READ, 8192);
        if (rv != APR_SUCCESS) break;
        for (apr_bucket* b = APR_BRIGADE_FIRST(bb); b != APR_BRIGADE_SENTINEL(bb); b = APR_BUCKET_NEXT(b)) {
            if (APR_BUCKET_IS_EOS(b)) {
                eos = true;
                break;
            }
            const char* data;
            apr_size_t len;
            if (apr_bucket_read(b, &data, &len, APR_BLOCK_READ) == APR_SUCCESS) body.append(data, len);
        }
        apr_brigade_cleanup(bb);
    }
    apr_table_setn(r->headers_out, "X-Echo-Status", apr_itoa(r->pool, rv));
    apr_table_setn(r->headers_out, "X-Echo-Eos", eos ? "1" : "0");
    ap_set_content_type(r, "text/plain");
    ap_rwrite(body.data(), static_cast<int>(body.size()), r);
    return OK;
}

int sleep_handler(request_rec* r) {
    if (r->handler == nullptr || std::string(r->handler) != "kestoval-sleep") return DECLINED;
    echo_accept_encoding(r);
    long ms = 0;
    if (r->args != nullptr && std::string(r->args).rfind("ms=", 0) == 0) ms = std::atol(r->args + 3);
    apr_sleep(apr_time_from_msec(ms));
    ap_set_content_type(r, "text/plain");
    ap_rputs("slept", r);
    return OK;
}

void register_hooks(apr_pool_t*) {
    ap_hook_handler(echo_handler, nullptr, nullptr, APR_HOOK_MIDDLE);
    ap_hook_handler(sleep_handler, nullptr, nullptr, APR_HOOK_MIDDLE);
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) module AP_MODULE_DECLARE_DATA kestoval_testmod_module = {
    STANDARD20_MODULE_STUFF, nullptr, nullptr, nullptr, nullptr, nullptr, register_hooks, AP_MODULE_FLAG_NONE,
};
}
