// Appends to the hourly firewall log.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "apr_time.h"

#include "core/hourly_log.h"
#include "layer.h"

namespace {

// A log that cannot be written loses records while blocks go on, so the
// operator must hear of it; once an hour is enough. A file removed by /del is
// no failure: the write makes a new one.
void tell_once_per_hour(const std::tm& local, int err) {
    static std::atomic<long> told_hour{-1};
    const long hour = ((local.tm_year * 13L + local.tm_mon) * 32 + local.tm_mday) * 24 + local.tm_hour;
    if (told_hour.exchange(hour, std::memory_order_relaxed) == hour) return;
    const std::string what = "cannot write " + kestoval::HourlyLogPath(qiv_log_dir(), local) + " (" +
                             std::strerror(err) + "): keyword records are lost while it cannot be written (told once an hour)";
    qiv_log_error(nullptr, APR_SUCCESS, "firewall log", what.c_str());
}

}  // namespace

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
        errno = 0;
        const int written = kestoval::AppendHourlyLog(qiv_log_dir(), local, strMsg, qiv_config());
        if (written != 1) tell_once_per_hour(local, errno != 0 ? errno : EIO);
        return written;
    } catch (...) {
        return 0;
    }
}
