// The hourly firewall log: one HTML file (GBK) per local hour, opened by a
// summary of the configuration and grown by appended messages.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "core/config.h"

namespace kestoval {

// Longest piece of one request value (host, URI, file name, ...) that a record
// keeps; the rest is dropped so a record stays bounded whatever the request.
inline constexpr std::size_t kLogFieldCap = 8192;

// log_dir (ending with '/') + "YYYY-MM-DD-HH.html" of the given local time.
std::string HourlyLogPath(const std::string& log_dir, const std::tm& local_now);

// The local time now, broken down.
std::tm LocalTimeNow();

// The head of a new log file: document start, banner and the table that
// summarises cfg. GBK bytes.
std::string LogHeadSummary(const Config& cfg);

// One keyword hit. Values a request lacks are empty.
struct LogRecordFields {
    bool blocked = false;  // refused, or only recorded
    bool post = false;     // POST body filter, or GET response filter
    std::tm hit_time{};    // local time the hit was found
    std::string_view keyword;  // the list entry as stored (GBK)
    std::string_view client_ip;
    std::string_view server_ip;
    std::string_view host;
    std::string_view uri;
    std::string_view filename;
};

// The four-line message for one hit; every field HTML-escaped and capped at
// kLogFieldCap raw bytes.
std::string KeywordLogRecord(const LogRecordFields& f);

// Appends msg to the file of local_now's hour, making the file with the head
// first when there is none, also when it was removed a moment ago; a new file
// appears with its head in it, so concurrent writers never interleave. A file
// found empty (emptied by the operator) gets the head first too, from exactly
// one of the writers that find it so.
// Returns 1 when written, 0 otherwise (errno says why). Never throws.
int AppendHourlyLog(const std::string& log_dir, const std::tm& local_now, std::string_view msg,
                    const Config& cfg) noexcept;

// Removes a log file once no message is being appended to it: a writer then
// starts a new file rather than write into the removed one. 0 when the file
// is gone, also when it was gone already (another removal was first), else
// the errno value of the failure.
int RemoveHourlyLog(const std::string& path) noexcept;

// How often a write or removal tries again when a removal or another writer
// changed the file under it; more means the directory is being churned.
inline constexpr int kLogWriteRounds = 16;

}  // namespace kestoval
