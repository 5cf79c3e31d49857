// Declarations shared by the files of the httpd layer. Everything here adapts
// httpd to the core; no C++ exception may leave these functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "httpd.h"
#include "http_config.h"
#include "util_filter.h"

#include "core/config.h"
#include "core/live_table.h"

namespace kestoval {
struct KeywordIndex;
}

extern "C" {
extern module AP_MODULE_DECLARE_DATA kestoval_module;
}

// The configuration of this process, loaded once by the first request.
const kestoval::Config& qiv_config();
// The keyword lists of that configuration, ready for matching.
const kestoval::KeywordIndex& qiv_keywords();
void qiv_load_config_once(request_rec* r);

// Sends page as the whole answer of a hook or handler ("text/html;
// charset=gb2312", status left as it is); returns DONE for the caller to return.
int qiv_send_page(request_rec* r, std::string_view page);

// Request checks of the fixups stage: DONE after a refusal page, else DECLINED.
int qiv_request_checks(request_rec* r);
// Makes the request ask for no content coding when the configuration says so.
void qiv_rewrite_accept_encoding(request_rec* r);

// Appends one message to the hourly firewall log; 1 when written.
int qivWriteLog(apr_pool_t* pool, const char* strMsg);

// Live request table writers (no-ops while recording is off).
void qiv_live_insert(request_rec* r);
void qiv_live_stage(request_rec* r);
void qiv_live_finish(request_rec* r);
void qiv_live_init(apr_pool_t* p);
// For the monitor commands: the switches, and the table under its lock.
// Listing appends the data lines to out (false when the table has no mutex).
kestoval::LiveSwitches& qiv_live_switches();
bool qiv_live_list(const kestoval::LiveListFilter& filter, int32_t keep_seconds, std::string& out);
void qiv_live_restart();

// Send-and-end from inside a body filter. Input side: answers with page,
// closes the connection after it and returns the status the reader gets.
// Output side: replaces the rest of the response by page; data_out tells that
// part of the response was already passed on.
apr_status_t qiv_out_on_error(ap_filter_t* f, apr_bucket_brigade* bb, std::string_view page);
apr_status_t qiv_out_on_error2(ap_filter_t* f, apr_bucket_brigade* bb, std::string_view page, bool data_out);
// True for a request that one of the module's command handlers answers.
bool qiv_is_command_request(const request_rec* r);

// Shared by both body filters: at most this many entries of a host, address
// or keyword list are looked at.
constexpr size_t kFilterListCap = 1000;
// True when the request's host matches one of the first kFilterListCap entries.
bool qiv_host_listed(const request_rec* r, const kestoval::RuleList& hosts);
// The caller's thread's buffer for record hits (spares an allocation per scan).
std::vector<int>& qiv_hit_buffer();
// Writes one keyword record for a hit of the POST (post) or GET filter.
void qiv_log_keyword_hit(request_rec* r, bool post, bool blocked, const std::string& keyword);

// Body filters and command handlers.
apr_status_t kestoval_i_filter(ap_filter_t* f, apr_bucket_brigade* bb, ap_input_mode_t mode,
                               apr_read_type_e block, apr_off_t readbytes);
apr_status_t kestoval_o_filter(ap_filter_t* f, apr_bucket_brigade* bb);
int qivreadlog_handler(request_rec* r);
int qivShowApacheLog_handler(request_rec* r);
