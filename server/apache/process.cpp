// Per-process state: the configuration, loaded once at the first request.
#include <mutex>

#include "layer.h"

namespace {
kestoval::Config g_config;
// Threads that take their first request together wait here until the one
// that loads has finished; nothing reads the configuration before that.
std::once_flag g_config_once;
}  // namespace

const kestoval::Config& qiv_config() { return g_config; }

void qiv_load_config_once(request_rec* r) {
    std::call_once(g_config_once, [r] {
        // Nothing may escape: an exception here would make the next request load again.
        try {
            g_config = kestoval::qivReadConfig(KESTOVAL_CONF_DIR);
        } catch (...) {
            g_config = kestoval::Config();
        }
        try {
            qivWriteLog(r->pool, "<br>---\r\n");
        } catch (...) {
        }
    });
}
