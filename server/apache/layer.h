// Declarations shared by the files of the httpd layer. Everything here adapts
// httpd to the core: it feeds the core httpd's data and sends what the core
// decided. No C++ exception may leave these functions.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "httpd.h"
#include "http_config.h"
#include "util_filter.h"

#include "core/body_filter.h"
#include "core/config.h"
#include "core/file_verdicts.h"
#include "core/get_filter.h"
#include "core/live_table.h"

namespace kestoval {
struct KeywordIndex;
}

extern "C" {
extern module AP_MODULE_DECLARE_DATA kestoval_module;
}

// The runtime directories of this module build (each ends with '/').
const char* qiv_conf_dir();
const char* qiv_log_dir();

// One line in the server's error log for an error path of the module.
void qiv_log_error(const request_rec* r, apr_status_t status, const char* where, const char* what) noexcept;

// Runs body for an entry point of the module: an exception becomes one line
// in the error log and the answer on_error, so that none reaches httpd.
template <class R, class Body>
R qiv_guard(const request_rec* r, const char* where, R on_error, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        qiv_log_error(r, APR_ENOMEM, where, "out of memory");
    } catch (const std::exception& e) {
        qiv_log_error(r, APR_EGENERAL, where, e.what());
    } catch (...) {
        qiv_log_error(r, APR_EGENERAL, where, "unexpected exception");
    }
    return on_error;
}

// What the module keeps of one request, in the request's config slot.
struct QivRequestState {
    // The request's live-table row, 0 for none. Apache 2.4 reuses request_rec
    // addresses, so the address alone would not tell requests apart.
    uintptr_t live_token;
    bool command;              // a command handler of the module answers
    bool whole;                // a page of the module answers: never in parts
    const char* checked_file;  // the mapped file the request checks saw
    const char* held[3];       // Range, If-Range and Request-Range, kept from the handler
    bool holds;
};
// Null while nothing is kept for r.
QivRequestState* qiv_state_find(const request_rec* r);
QivRequestState& qiv_state(request_rec* r);

// The configuration of this process, loaded once by the first request.
const kestoval::Config& qiv_config();
// The keyword lists of that configuration, ready for matching.
const kestoval::KeywordIndex& qiv_keywords();
// Its host, address and pattern lists, ready for matching.
const kestoval::RuleIndexes& qiv_rules();
void qiv_load_config_once(request_rec* r);

// Sends page as the whole answer of a hook or handler (the page content type,
// status left as it is); returns DONE for the caller to return.
int qiv_send_page(request_rec* r, std::string_view page);

// Request checks of the fixups stage: DONE after a refusal page, else DECLINED.
int qiv_request_checks(request_rec* r);

// The request's road past the fixups. The handler hook that runs ahead of
// every handler: the file-path patterns on the file that is served or run
// (when it is not the one the checks saw), and Range kept from a handler
// whose response the GET filter judges.
int qiv_ap_serve(request_rec* r);
// The request checks passed on the file the request is mapped to now.
void qiv_checked_file(request_rec* r);
// A command handler of the module answers the request; the body filters
// leave exactly these requests alone.
void qiv_mark_command(request_rec* r);
bool qiv_is_command_answer(const request_rec* r);
// A page of the module answers the request: it goes out whole, whatever
// Range asked for.
void qiv_whole_answer(request_rec* r);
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

// The record of an output filter that the module adds itself. It is not
// registered by name, so no configuration can insert it anywhere else.
ap_filter_rec_t qiv_private_filter(const char* name, ap_out_filter_func func, ap_filter_type ftype);

// Send-and-end from inside a body filter. Input side: answers with page,
// closes the connection after it and returns the status the reader gets.
// Output side: replaces the rest of the response by page (data_out tells that
// part of the response was already passed on) and returns the status the
// writer gets. Both statuses are AP_FILTER_ERROR: the request has had its
// answer, and ap_die sends nothing more for it.
apr_status_t qiv_out_on_error(ap_filter_t* f, apr_bucket_brigade* bb, std::string_view page);
apr_status_t qiv_out_on_error2(ap_filter_t* f, apr_bucket_brigade* bb, std::string_view page, bool data_out);

// The request as the body filters' decisions see it.
kestoval::BodyRequest qiv_body_request(const request_rec* r);
// The calling thread's hit list, reused by every scan it makes.
kestoval::ScanHits& qiv_scan_hits();
// Writes a keyword record for every hit, of the POST (post) or GET filter.
void qiv_log_hits(request_rec* r, bool post, const kestoval::ScanHits& hits);

// What a body filter does after one data bucket.
enum class BucketStep { kGoOn, kStop, kRefuse };

// The filters read a file bucket themselves, by pread, in pieces of at most
// kFilePiece bytes: memory stays bounded, and a piece is scanned in one go.
// httpd's own read would map the file 4 MB at a time (EnableMMAP) and keep
// every mapping until the response went out, or read it 8000 bytes at a time.
inline constexpr apr_size_t kFilePiece = 256 * 1024;

// Replaces the start of a file bucket by a heap bucket holding its first
// piece; the rest stays a file bucket behind it. Returns the bucket to read:
// b itself when it is no such file or the read fails.
apr_bucket* qiv_file_piece(apr_bucket* b);

// Reads a file bucket piece by piece into a buffer of its own and leaves the
// bucket as it is, for a filter that only looks: httpd then sends the file
// itself, and can still cut byte ranges from the whole of it.
class FileScan {
public:
    explicit FileScan(apr_bucket* b) noexcept;
    ~FileScan();
    FileScan(const FileScan&) = delete;
    FileScan& operator=(const FileScan&) = delete;

    // The next piece; empty at the end, and when the file cannot be read so.
    std::string_view Next() noexcept;
    bool at_end() const noexcept { return done_ == length_; }
    apr_size_t done() const noexcept { return done_; }

private:
    apr_bucket* b_;
    apr_bucket_alloc_t* list_;
    char* buf_ = nullptr;
    int fd_ = -1;
    apr_size_t length_ = 0;
    apr_size_t done_ = 0;
};

// Lets httpd map file bucket b to send it, or not, as check mode decides for
// the files it passes on.
void qiv_map_passed_file(const request_rec* r, apr_bucket* b);

// The file bucket of a brigade that sends one file up to the end of the
// response (only metadata besides it, EOS last), with the file's identity;
// nullptr for any other brigade, or a file pread cannot read.
apr_bucket* qiv_whole_file(apr_bucket_brigade* bb, kestoval::FileIdentity& id);

// How the walk reads a file bucket: into heap pieces that take its place (for
// a filter that changes the data), or in place with FileScan.
enum class FileRead { kIntoMemory, kInPlace };

// The one walk over a brigade that both body filters make: a metadata bucket
// stays in place, a bucket that cannot be read is left as it is, an empty one
// is dropped, and visit(bucket, data, next) sees every other data bucket in
// order until it answers other than kGoOn. visit may replace the bucket and
// may pass on what comes before next. A file read in place is seen piece by
// piece, next being the file itself until its last piece. Before a read that
// would wait for the data's source (a script's pipe), wait(bucket) may pass
// on what comes before that bucket; when it answers false the walk stops.
// Returns the last answer.
template <class Visit, class Wait>
BucketStep qiv_each_data_bucket(apr_bucket_brigade* bb, FileRead files, Visit&& visit, Wait&& wait) {
    for (apr_bucket* b = APR_BRIGADE_FIRST(bb); b != APR_BRIGADE_SENTINEL(bb);) {
        if (APR_BUCKET_IS_METADATA(b)) {
            b = APR_BUCKET_NEXT(b);
            continue;
        }
        if (files == FileRead::kInPlace && APR_BUCKET_IS_FILE(b)) {
            apr_bucket* const after = APR_BUCKET_NEXT(b);
            FileScan scan(b);
            for (std::string_view piece = scan.Next(); !piece.empty(); piece = scan.Next()) {
                const BucketStep step = visit(b, piece, scan.at_end() ? after : b);
                if (step != BucketStep::kGoOn) return step;
            }
            if (scan.at_end()) {
                b = after;
                continue;
            }
            // What could not be read so goes the ordinary way.
            if (scan.done() > 0 && apr_bucket_split(b, scan.done()) == APR_SUCCESS) b = APR_BUCKET_NEXT(b);
        }
        b = qiv_file_piece(b);
        const char* data;
        apr_size_t len;
        apr_status_t rv = apr_bucket_read(b, &data, &len, APR_NONBLOCK_READ);
        if (APR_STATUS_IS_EAGAIN(rv)) {
            if (!wait(b)) return BucketStep::kStop;
            rv = apr_bucket_read(b, &data, &len, APR_BLOCK_READ);
        }
        if (rv != APR_SUCCESS) {
            b = APR_BUCKET_NEXT(b);
            continue;
        }
        // Only now: reading a file or pipe bucket splits it.
        apr_bucket* next = APR_BUCKET_NEXT(b);
        if (len == 0) {
            apr_bucket_delete(b);
        } else {
            const BucketStep step = visit(b, std::string_view(data, len), next);
            if (step != BucketStep::kGoOn) return step;
        }
        b = next;
    }
    return BucketStep::kGoOn;
}

template <class Visit>
BucketStep qiv_each_data_bucket(apr_bucket_brigade* bb, Visit&& visit) {
    return qiv_each_data_bucket(bb, FileRead::kIntoMemory, visit, [](apr_bucket*) { return true; });
}

// Body filters and command handlers.
apr_status_t kestoval_i_filter(ap_filter_t* f, apr_bucket_brigade* bb, ap_input_mode_t mode,
                               apr_read_type_e block, apr_off_t readbytes);
apr_status_t kestoval_o_filter(ap_filter_t* f, apr_bucket_brigade* bb);
int qivreadlog_handler(request_rec* r);
int qivShowApacheLog_handler(request_rec* r);
