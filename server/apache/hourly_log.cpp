// Appends to the hourly firewall log.
#include "apr_time.h"

#include "core/hourly_log.h"
#include "layer.h"

int qivWriteLog(apr_pool_t*, const char* strMsg) {
    if (strMsg == nullptr) return 0;
    try {
        apr_time_exp_t now;
        if (apr_time_exp_lt(&now, apr_time_now()) != APR_SUCCESS) return 0;
        std::tm local{};
        local.tm_year = now.tm_year;
        local.tm_mon = now.tm_mon;
        local.tm_mday = now.tm_mday;
        local.tm_hour = now.tm_hour;
        local.tm_min = now.tm_min;
        local.tm_sec = now.tm_sec;
        return kestoval::AppendHourlyLog(qiv_log_dir(), local, strMsg, qiv_config());
    } catch (...) {
        return 0;
    }
}
