// Per-process state: the configuration, loaded once at the first request.
#include <atomic>
#include <mutex>

#include "layer.h"

#include "core/keywords.h"
#include "core/rule_index.h"

namespace {
kestoval::Config g_config;
kestoval::KeywordIndex g_keywords;
kestoval::RuleIndexes g_rules;
// Threads that take their first request together wait here until the one
// that loads has finished; nothing reads the configuration before that.
std::once_flag g_config_once;
// Set when the load is complete. std::call_once reaches its flag through the
// thread's storage, which costs a module a call into the dynamic linker on
// every request; once loaded, this one load is all a request pays.
std::atomic<bool> g_config_loaded{false};
}  // namespace

const kestoval::Config& qiv_config() { return g_config; }
const kestoval::KeywordIndex& qiv_keywords() { return g_keywords; }
const kestoval::RuleIndexes& qiv_rules() { return g_rules; }

void qiv_load_config_once(request_rec* r) {
    if (g_config_loaded.load(std::memory_order_acquire)) return;
    std::call_once(g_config_once, [r] {
        // Nothing may escape: an exception here would make the next request load again.
        try {
            g_config = kestoval::qivReadConfig(qiv_conf_dir());
        } catch (...) {
            qiv_log_error(r, APR_ENOMEM, "configuration load", "settings left at their defaults");
            g_config = kestoval::Config();
        }
        // The load runs once per process, so each problem is told once.
        for (const std::string& problem : g_config.load_problems) {
            qiv_log_error(r, APR_SUCCESS, "configuration load", problem.c_str());
        }
        try {
            g_keywords = kestoval::BuildKeywordIndex(g_config);
        } catch (...) {
            // Without an index no keyword hits; the other checks still work.
            qiv_log_error(r, APR_ENOMEM, "configuration load", "keyword lists left empty");
            g_keywords = kestoval::KeywordIndex();
        }
        try {
            g_rules = kestoval::BuildRuleIndexes(g_config);
        } catch (...) {
            // Without them no host is exempted, no address or pattern refuses.
            qiv_log_error(r, APR_ENOMEM, "configuration load", "host, address and pattern lists left empty");
            g_rules = kestoval::RuleIndexes();
        }
        qivWriteLog(r->pool, "<br>---\r\n");
        g_config_loaded.store(true, std::memory_order_release);
    });
}
