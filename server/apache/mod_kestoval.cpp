// Module record and hook registration.
#include <cstring>

#include "layer.h"

#include "http_log.h"
#include "http_main.h"
#include "http_protocol.h"
#include "http_request.h"

extern "C" {
APLOG_USE_MODULE(kestoval);
}

void qiv_log_error(const request_rec* r, apr_status_t status, const char* where, const char* what) noexcept {
    if (r != nullptr) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, status, r, "kestoval: %s: %s", where, what);
    } else {
        ap_log_error(APLOG_MARK, APLOG_ERR, status, ap_server_conf, "kestoval: %s: %s", where, what);
    }
}

namespace {

int qiv_ap_headers_early(request_rec* r) {
    return qiv_guard(r, "post_read_request", int{DECLINED}, [r] {
        qiv_load_config_once(r);
        qiv_live_insert(r);
        qiv_rewrite_accept_encoding(r);
        return int{DECLINED};
    });
}

int qiv_ap_fixups(request_rec* r) {
    return qiv_guard(r, "fixups", int{DECLINED}, [r] {
        qiv_live_stage(r);
        // Subrequests and internal redirects belong to a request that has
        // passed the checks already; what they serve meets the file-path
        // patterns when a handler is about to serve it.
        if (r->main != nullptr || r->prev != nullptr) return int{DECLINED};
        qiv_load_config_once(r);
        return qiv_request_checks(r);
    });
}

// Core answers TRACE and "OPTIONS *" while mapping to storage, so fixups never
// see them; they get the same stage and checks here, ahead of core.
int qiv_ap_map_to_storage(request_rec* r) {
    const bool answered_by_core =
        r->method_number == M_TRACE ||
        (r->method_number == M_OPTIONS && r->uri != nullptr && std::strcmp(r->uri, "*") == 0);
    if (!answered_by_core) return DECLINED;
    return qiv_ap_fixups(r);
}

int qiv_ap_log_transaction(request_rec* r) {
    return qiv_guard(r, "log_transaction", int{DECLINED}, [r] {
        qiv_live_finish(r);
        return int{DECLINED};
    });
}

void kestoval_hooks(apr_pool_t* p) {
    ap_register_output_filter("o-qiv-resource-1", kestoval_o_filter, nullptr, AP_FTYPE_RESOURCE);
    ap_register_input_filter("i-qiv-resource-1", kestoval_i_filter, nullptr, AP_FTYPE_RESOURCE);
    ap_hook_post_read_request(qiv_ap_headers_early, nullptr, nullptr, APR_HOOK_FIRST);
    ap_hook_fixups(qiv_ap_fixups, nullptr, nullptr, APR_HOOK_MIDDLE);
    ap_hook_map_to_storage(qiv_ap_map_to_storage, nullptr, nullptr, APR_HOOK_FIRST);
    ap_hook_log_transaction(qiv_ap_log_transaction, nullptr, nullptr, APR_HOOK_MIDDLE);
    // Ahead of every handler, a proxy's included.
    ap_hook_handler(qiv_ap_serve, nullptr, nullptr, APR_HOOK_REALLY_FIRST);
    ap_hook_handler(qivreadlog_handler, nullptr, nullptr, APR_HOOK_MIDDLE);
    ap_hook_handler(qivShowApacheLog_handler, nullptr, nullptr, APR_HOOK_MIDDLE);
    qiv_live_init(p);
}

}  // namespace

extern "C" {
// The record is the module's only exported symbol.
__attribute__((visibility("default"))) module AP_MODULE_DECLARE_DATA kestoval_module = {
    STANDARD20_MODULE_STUFF,
    nullptr,  // no per-directory configuration
    nullptr,
    nullptr,  // no per-server configuration
    nullptr,
    nullptr,  // no directives
    kestoval_hooks,
    AP_MODULE_FLAG_NONE,
};
}
