// Module record and hook registration.
#include "layer.h"

#include "http_log.h"
#include "http_protocol.h"
#include "http_request.h"

extern "C" {
APLOG_USE_MODULE(kestoval);
}

namespace {

int qiv_ap_headers_early(request_rec* r) {
    qiv_load_config_once(r);
    qiv_live_insert(r);
    return DECLINED;
}

int qiv_ap_fixups(request_rec* r) {
    qiv_live_stage(r);
    return DECLINED;
}

int qiv_ap_log_transaction(request_rec* r) {
    qiv_live_finish(r);
    return DECLINED;
}

void kestoval_hooks(apr_pool_t* p) {
    ap_register_output_filter("o-qiv-resource-1", kestoval_o_filter, nullptr, AP_FTYPE_RESOURCE);
    ap_register_input_filter("i-qiv-resource-1", kestoval_i_filter, nullptr, AP_FTYPE_RESOURCE);
    ap_hook_post_read_request(qiv_ap_headers_early, nullptr, nullptr, APR_HOOK_FIRST);
    ap_hook_fixups(qiv_ap_fixups, nullptr, nullptr, APR_HOOK_MIDDLE);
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
