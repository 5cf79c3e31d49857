// Module record and hook registration.
#include <cstring>

#include "layer.h"

#include "http_log.h"
#include "http_protocol.h"
#include "http_request.h"

extern "C" {
APLOG_USE_MODULE(kestoval);
}

namespace {

// httpd knows nothing of C++ exceptions: a hook that throws leaves the request
// to the server as if the module had declined it.
void log_exception(request_rec* r, const char* hook) {
    ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r, "kestoval: %s failed", hook);
}

int qiv_ap_headers_early(request_rec* r) {
    try {
        qiv_load_config_once(r);
        qiv_live_insert(r);
        qiv_rewrite_accept_encoding(r);
    } catch (...) {
        log_exception(r, "post_read_request");
    }
    return DECLINED;
}

int qiv_ap_fixups(request_rec* r) {
    try {
        qiv_live_stage(r);
        // Subrequests belong to a request that has passed the checks already.
        if (r->main != nullptr) return DECLINED;
        qiv_load_config_once(r);
        return qiv_request_checks(r);
    } catch (...) {
        log_exception(r, "fixups");
    }
    return DECLINED;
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
    try {
        qiv_live_finish(r);
    } catch (...) {
        log_exception(r, "log_transaction");
    }
    return DECLINED;
}

void kestoval_hooks(apr_pool_t* p) {
    ap_register_output_filter("o-qiv-resource-1", kestoval_o_filter, nullptr, AP_FTYPE_RESOURCE);
    ap_register_input_filter("i-qiv-resource-1", kestoval_i_filter, nullptr, AP_FTYPE_RESOURCE);
    ap_hook_post_read_request(qiv_ap_headers_early, nullptr, nullptr, APR_HOOK_FIRST);
    ap_hook_fixups(qiv_ap_fixups, nullptr, nullptr, APR_HOOK_MIDDLE);
    ap_hook_map_to_storage(qiv_ap_map_to_storage, nullptr, nullptr, APR_HOOK_FIRST);
    ap_hook_log_transaction(qiv_ap_log_transaction, nullptr, nullptr, APR_HOOK_MIDDLE);
    ap_hook_handler(qivreadlog_handler, nullptr, nullptr, APR_HOOK_MIDDLE);
    ap_hook_handler(qivShowApacheLog_handler, nullptr, nullptr, APR_HOOK_MIDDLE);
    qiv_live_init(p);
}

}  // namespace

extern "C" {
// The record is the module's only exported symbol.
__attribute__((visibility("default"))) module AP_MODULE_DECLARE_DATA kestoval_module = {
    MODULE_MAGIC_NUMBER_MAJOR,
    MODULE_MAGIC_NUMBER_MINOR,
    -1,
    "mod_kestoval.cpp",
    nullptr,
    nullptr,
    MODULE_MAGIC_COOKIE,
    nullptr,
    nullptr,  // no per-directory configuration
    nullptr,
    nullptr,  // no per-server configuration
    nullptr,
    nullptr,  // no directives
    kestoval_hooks,
    AP_MODULE_FLAG_NONE,
};
}
