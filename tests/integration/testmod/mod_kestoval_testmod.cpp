// Handlers for the integration tests only.
//   kestoval-echo:  reads the whole request body and answers it back; the
//                   headers X-Echo-Status (last read status) and X-Echo-Eos
//                   (1 when the body ended with end-of-stream) tell how the
//                   read went.
//                   It also notes in the error log what the read gave it
//                   ("kestoval-echo: status=S eos=E bytes=N"), since after a
//                   refusal its own answer never reaches the client.
//   kestoval-drain: reads the whole request body and answers its length, the
//                   least work an application does with a form (benchmarks).
//   kestoval-sleep: sleeps ?ms=N milliseconds, then answers "slept"; with
//                   &until=PATH it answers as soon as that file exists, so a
//                   test can hold a request for exactly as long as it needs.
//   kestoval-buckets: answers the bytes of the mapped file in the bucket
//                   layout of ?b=: sizes of heap buckets separated by ",",
//                   brigades (each passed on by itself) separated by ";".
//                   What the sizes leave of the file forms one last bucket.
// Both echo the request's Accept-Encoding in X-Seen-Accept-Encoding.
//   kestoval-whole-body (input filter): hands the whole request body on in
//                   one data bucket, as a buffering filter below the module's
//                   might; the network alone never gives more than 8000 bytes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "httpd.h"
// httpd.h first: the other headers rely on what it includes.
#include "apr_file_info.h"
#include "apr_strings.h"
#include "http_config.h"
#include "http_log.h"
#include "http_protocol.h"
#include "util_filter.h"

extern "C" {
extern module AP_MODULE_DECLARE_DATA kestoval_testmod_module;
APLOG_USE_MODULE(kestoval_testmod);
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
    ap_log_rerror(APLOG_MARK, APLOG_WARNING, 0, r, "kestoval-echo: status=%d eos=%d bytes=%" APR_SIZE_T_FMT,
                  rv, eos ? 1 : 0, body.size());
    apr_table_setn(r->headers_out, "X-Echo-Status", apr_itoa(r->pool, rv));
    apr_table_setn(r->headers_out, "X-Echo-Eos", eos ? "1" : "0");
    ap_set_content_type(r, "text/plain");
    ap_rwrite(body.data(), static_cast<int>(body.size()), r);
    return OK;
}

int drain_handler(request_rec* r) {
    if (r->handler == nullptr || std::strcmp(r->handler, "kestoval-drain") != 0) return DECLINED;
    apr_off_t bytes = 0;
    apr_bucket_brigade* bb = apr_brigade_create(r->pool, r->connection->bucket_alloc);
    for (bool eos = false; !eos;) {
        if (ap_get_brigade(r->input_filters, bb, AP_MODE_READBYTES, APR_BLOCK_READ, 8192) != APR_SUCCESS) break;
        if (APR_BRIGADE_EMPTY(bb)) break;
        eos = APR_BUCKET_IS_EOS(APR_BRIGADE_LAST(bb));
        apr_off_t n = 0;
        apr_brigade_length(bb, 1, &n);
        bytes += n;
        apr_brigade_cleanup(bb);
    }
    ap_set_content_type(r, "text/plain");
    ap_rprintf(r, "%" APR_OFF_T_FMT "\n", bytes);
    return OK;
}

int sleep_handler(request_rec* r) {
    if (r->handler == nullptr || std::string(r->handler) != "kestoval-sleep") return DECLINED;
    echo_accept_encoding(r);
    long ms = 0;
    std::string until;
    if (r->args != nullptr && std::string(r->args).rfind("ms=", 0) == 0) {
        const std::string args(r->args);
        ms = std::atol(r->args + 3);
        const auto at = args.find("&until=");
        if (at != std::string::npos) until = args.substr(at + 7);
    }
    const apr_time_t end = apr_time_now() + apr_time_from_msec(ms);
    if (until.empty()) {
        apr_sleep(apr_time_from_msec(ms));
    } else {
        apr_finfo_t info;
        while (apr_time_now() < end && apr_stat(&info, until.c_str(), APR_FINFO_TYPE, r->pool) != APR_SUCCESS) {
            apr_sleep(apr_time_from_msec(10));
        }
    }
    ap_set_content_type(r, "text/plain");
    ap_rputs("slept", r);
    return OK;
}

int buckets_handler(request_rec* r) {
    if (r->handler == nullptr || std::string(r->handler) != "kestoval-buckets") return DECLINED;
    std::string file;
    if (r->filename != nullptr) {
        apr_file_t* fd;
        if (apr_file_open(&fd, r->filename, APR_FOPEN_READ | APR_FOPEN_BINARY, 0, r->pool) != APR_SUCCESS) {
            return HTTP_NOT_FOUND;
        }
        char buf[65536];
        apr_size_t n = sizeof buf;
        while (apr_file_read(fd, buf, &n) == APR_SUCCESS && n > 0) {
            file.append(buf, n);
            n = sizeof buf;
        }
        apr_file_close(fd);
    }
    std::string layout;
    if (r->args != nullptr && std::string(r->args).rfind("b=", 0) == 0) layout = r->args + 2;
    ap_set_content_type(r, "text/html");
    apr_bucket_alloc_t* ba = r->connection->bucket_alloc;
    apr_bucket_brigade* bb = apr_brigade_create(r->pool, ba);
    size_t at = 0;
    auto add = [&](size_t n) {
        n = std::min(n, file.size() - at);
        if (n > 0) APR_BRIGADE_INSERT_TAIL(bb, apr_bucket_heap_create(file.data() + at, n, nullptr, ba));
        at += n;
    };
    std::string size;
    for (char c : layout) {
        if (c == ',' || c == ';') {
            if (!size.empty()) add(std::strtoul(size.c_str(), nullptr, 10));
            size.clear();
            if (c == ';' && !APR_BRIGADE_EMPTY(bb)) {
                if (ap_pass_brigade(r->output_filters, bb) != APR_SUCCESS) return OK;
                apr_brigade_cleanup(bb);
            }
        } else {
            size += c;
        }
    }
    if (!size.empty()) add(std::strtoul(size.c_str(), nullptr, 10));
    add(file.size() - at);
    APR_BRIGADE_INSERT_TAIL(bb, apr_bucket_eos_create(ba));
    ap_pass_brigade(r->output_filters, bb);
    return OK;
}

apr_status_t whole_body_filter(ap_filter_t* f, apr_bucket_brigade* bb, ap_input_mode_t mode,
                               apr_read_type_e block, apr_off_t readbytes) {
    if (f->ctx != nullptr || mode != AP_MODE_READBYTES) return ap_get_brigade(f->next, bb, mode, block, readbytes);
    f->ctx = f;
    std::string body;
    apr_bucket_brigade* tmp = apr_brigade_create(f->r->pool, f->c->bucket_alloc);
    for (bool eos = false; !eos;) {
        apr_status_t rv = ap_get_brigade(f->next, tmp, AP_MODE_READBYTES, APR_BLOCK_READ, 65536);
        if (rv != APR_SUCCESS) return rv;
        if (APR_BRIGADE_EMPTY(tmp)) break;
        for (apr_bucket* b = APR_BRIGADE_FIRST(tmp); b != APR_BRIGADE_SENTINEL(tmp); b = APR_BUCKET_NEXT(b)) {
            if (APR_BUCKET_IS_EOS(b)) {
                eos = true;
                break;
            }
            const char* data;
            apr_size_t len;
            if (apr_bucket_read(b, &data, &len, APR_BLOCK_READ) == APR_SUCCESS) body.append(data, len);
        }
        apr_brigade_cleanup(tmp);
    }
    if (!body.empty()) {
        APR_BRIGADE_INSERT_TAIL(bb, apr_bucket_heap_create(body.data(), body.size(), nullptr, f->c->bucket_alloc));
    }
    APR_BRIGADE_INSERT_TAIL(bb, apr_bucket_eos_create(f->c->bucket_alloc));
    return APR_SUCCESS;
}

void register_hooks(apr_pool_t*) {
    // Below the module's resource filter, so that one sees what this one gives.
    ap_register_input_filter("kestoval-whole-body", whole_body_filter, nullptr, AP_FTYPE_CONTENT_SET);
    ap_hook_handler(echo_handler, nullptr, nullptr, APR_HOOK_MIDDLE);
    ap_hook_handler(drain_handler, nullptr, nullptr, APR_HOOK_MIDDLE);
    ap_hook_handler(sleep_handler, nullptr, nullptr, APR_HOOK_MIDDLE);
    ap_hook_handler(buckets_handler, nullptr, nullptr, APR_HOOK_MIDDLE);
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) module AP_MODULE_DECLARE_DATA kestoval_testmod_module = {
    STANDARD20_MODULE_STUFF, nullptr, nullptr, nullptr, nullptr, nullptr, register_hooks, AP_MODULE_FLAG_NONE,
};
}
