// What the POST and the GET filter share on the httpd side: the request's
// fields for the core and the keyword records of their hits.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "layer.h"
// layer.h first: httpd.h must precede the other httpd headers.
#include "apr_buckets.h"
#include "apr_portable.h"
#include "http_core.h"

#include "core/hourly_log.h"

namespace {

// Appends the server's hostname first, then every entry of its names and then its wild_names
// arrays, skipping either array when it is null. The server comes in as an untyped pointer, the
// same one qiv_body_request stores beside this function. The views point into the server's own
// strings and are valid only while those strings live.
void read_served_names(const void* server, std::vector<std::string_view>& out) {
    const auto* s = static_cast<const server_rec*>(server);
    if (s->server_hostname != nullptr) out.emplace_back(s->server_hostname);
    for (const apr_array_header_t* names : {s->names, s->wild_names}) {
        if (names == nullptr) continue;
        const auto* items = reinterpret_cast<const char* const*>(names->elts);
        for (int i = 0; i < names->nelts; ++i) out.emplace_back(items[i]);
    }
}

}  // namespace

// A null method, uri or client address becomes an empty string, while a null hostname leaves host
// at its default. Served names are not copied here: the reader function and the server pointer are
// stored so the names can be read later.
kestoval::BodyRequest qiv_body_request(const request_rec* r) {
    kestoval::BodyRequest req;
    req.method = r->method != nullptr ? r->method : "";
    req.uri = r->uri != nullptr ? r->uri : "";
    if (r->hostname != nullptr) req.host = r->hostname;
    req.client_ip = r->connection->client_ip != nullptr ? r->connection->client_ip : "";
    req.command = qiv_is_command_answer(r);
    req.read_served_names = read_served_names;
    req.server = r->server;
    return req;
}

namespace {

// The descriptor to pread a file bucket's bytes from, or -1.
int readable_fd(apr_bucket* b) {
    // A length of (apr_size_t)-1 means the bucket's size is not yet known, so there is no byte
    // range to pread.
    if (!APR_BUCKET_IS_FILE(b) || b->length == static_cast<apr_size_t>(-1)) return -1;
    auto* file = static_cast<apr_bucket_file*>(b->data);
    // APR's buffer may hold bytes that pread would not see.
    if ((apr_file_flags_get(file->fd) & APR_FOPEN_BUFFERED) != 0) return -1;
    apr_os_file_t fd;
    return apr_os_file_get(&fd, file->fd) == APR_SUCCESS ? fd : -1;
}

// False when the file ends early or fails; httpd's own read then reports why.
bool pread_all(int fd, char* buf, apr_size_t n, apr_off_t at) {
    // Loops over short reads, advancing both the buffer and the file offset by what has arrived,
    // and retries on EINTR. End of file (0) or any other error gives false.
    for (apr_size_t got = 0; got < n;) {
        const ssize_t r = pread(fd, buf + got, n - got, at + static_cast<apr_off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<apr_size_t>(r);
    }
    return true;
}

}  // namespace

// With a 600 KiB bucket and 256 KiB pieces, a 256 KiB heap bucket goes in front, and the file
// bucket is left with start+256K and 344K remaining. A 100 KiB bucket is read whole and deleted
// instead. Any failure returns b untouched for httpd's own read.
apr_bucket* qiv_file_piece(apr_bucket* b) {
    const int fd = readable_fd(b);
    if (fd < 0 || b->length == 0) return b;
    const apr_size_t n = std::min(b->length, kFilePiece);
    char* buf = static_cast<char*>(apr_bucket_alloc(n, b->list));
    if (buf == nullptr) return b;
    if (!pread_all(fd, buf, n, b->start)) {
        apr_bucket_free(buf);
        return b;
    }
    apr_bucket* piece = apr_bucket_heap_create(buf, n, apr_bucket_free, b->list);
    APR_BUCKET_INSERT_BEFORE(b, piece);
    // Deleting b when it is fully consumed leaves no zero-length file bucket behind.
    if (n == b->length) {
        apr_bucket_delete(b);
    } else {
        b->start += static_cast<apr_off_t>(n);
        b->length -= n;
    }
    return piece;
}

// The descriptor and length are fixed here. With no usable descriptor, Next returns empty at once
// and at_end stays false unless the length is 0.
FileScan::FileScan(apr_bucket* b) noexcept : b_(b), list_(b->list), fd_(readable_fd(b)), length_(b->length) {}

FileScan::~FileScan() {
    if (buf_ != nullptr) apr_bucket_free(buf_);
}

std::string_view FileScan::Next() noexcept {
    if (fd_ < 0 || done_ == length_) return {};
    const apr_size_t n = std::min(length_ - done_, kFilePiece);
    // Allocated once, sized for the largest piece this file can need, reused on every call and
    // freed by the destructor.
    if (buf_ == nullptr) buf_ = static_cast<char*>(apr_bucket_alloc(std::min(length_, kFilePiece), list_));
    if (buf_ == nullptr || !pread_all(fd_, buf_, n, b_->start + static_cast<apr_off_t>(done_))) {
        // Later calls then return empty with at_end false. The caller takes done() bytes as
        // scanned and reads the rest another way.
        fd_ = -1;
        return {};
    }
    done_ += n;
    return {buf_, n};
}

void qiv_map_passed_file(const request_rec* r, apr_bucket* b) {
    const auto* d = static_cast<const core_dir_config*>(ap_get_core_module_config(r->per_dir_config));
    // Without a core directory config, mapping counts as allowed, and the core then decides by the
    // file's length.
    const bool allowed = d == nullptr || d->enable_mmap != ENABLE_MMAP_OFF;
    // Only ever turned off: where EnableMMAP is Off, httpd's handler turned it off already.
    if (!kestoval::MapPassedFile(allowed, static_cast<int64_t>(b->length))) apr_bucket_file_enable_mmap(b, 0);
}

apr_bucket* qiv_whole_file(apr_bucket_brigade* bb, kestoval::FileIdentity& id) {
    apr_bucket* file = nullptr;
    int fd = -1;
    for (apr_bucket* b = APR_BRIGADE_FIRST(bb); b != APR_BRIGADE_SENTINEL(bb); b = APR_BUCKET_NEXT(b)) {
        if (APR_BUCKET_IS_EOS(b)) break;
        if (APR_BUCKET_IS_METADATA(b)) continue;
        // Only the first data bucket reaches readable_fd, so fd belongs to the chosen file. A
        // second data bucket or an unreadable first one gives nullptr.
        if (file != nullptr || (fd = readable_fd(b)) < 0) return nullptr;
        file = b;
    }
    // Requiring EOS as the brigade's last bucket means nothing can follow the file.
    if (file == nullptr || !APR_BUCKET_IS_EOS(APR_BRIGADE_LAST(bb))) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    id.device = static_cast<uint64_t>(st.st_dev);
    id.inode = static_cast<uint64_t>(st.st_ino);
    id.size = st.st_size;
    // For example, tv_sec 2 and tv_nsec 5 give 2000000005.
    id.mtime_ns = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
    id.ctime_ns = st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec;
    id.start = file->start;
    id.length = static_cast<int64_t>(file->length);
    return file;
}

ap_filter_rec_t qiv_private_filter(const char* name, ap_out_filter_func func, ap_filter_type ftype) {
    // Zero-initialised, so every field not set here is null or zero.
    ap_filter_rec_t rec{};
    rec.name = name;
    rec.filter_func.out_func = func;
    rec.ftype = ftype;
    return rec;
}

kestoval::ScanHits& qiv_scan_hits() {
    // Each thread owns one list that outlives its scans. Callers clear it before each scan.
    thread_local kestoval::ScanHits hits;
    return hits;
}

namespace {

void log_hit(request_rec* r, bool post, bool blocked, const std::string& keyword) {
    conn_rec* c = r->connection;
    kestoval::LogRecordFields fields;
    fields.blocked = blocked;
    fields.post = post;
    fields.hit_time = kestoval::LocalTimeNow();
    fields.keyword = keyword;
    fields.client_ip = c->client_ip != nullptr ? c->client_ip : "";
    fields.server_ip = c->local_ip != nullptr ? c->local_ip : "";
    fields.host = r->hostname != nullptr ? r->hostname : "";
    fields.uri = r->unparsed_uri != nullptr ? r->unparsed_uri : "";
    fields.filename = r->filename != nullptr ? r->filename : "";
    // The check's outcome stands either way; qivWriteLog tells of a failure.
    qivWriteLog(r->pool, kestoval::KeywordLogRecord(fields).c_str());
}

}  // namespace

void qiv_log_hits(request_rec* r, bool post, const kestoval::ScanHits& hits) {
    // Recorded keywords are logged as unblocked first, then the blocking keyword, if any, as
    // blocked.
    for (const std::string* keyword : hits.recorded) log_hit(r, post, false, *keyword);
    if (hits.blocked != nullptr) log_hit(r, post, true, *hits.blocked);
}
