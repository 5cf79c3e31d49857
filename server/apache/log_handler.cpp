// "/qivReadApacheLog/" commands: list, send and delete the hourly log files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "apr_file_info.h"
#include "apr_file_io.h"
#include "apr_portable.h"
#include "command_common.h"
// command_common.h brings httpd.h, which the other httpd headers need first.
#include "http_protocol.h"
#include "core/gbk_texts.h"
#include "core/hourly_log.h"
#include "core/pages.h"
#include "core/text.h"

namespace {

// Hourly log names in the order the directory yields them; empty when the
// directory cannot be read.
std::vector<std::string> hourly_logs(request_rec* r) {
    std::vector<std::string> names;
    apr_dir_t* dir = nullptr;
    if (apr_dir_open(&dir, qiv_log_dir(), r->pool) != APR_SUCCESS) return names;
    apr_finfo_t entry;
    for (;;) {
        const apr_status_t rv = apr_dir_read(&entry, APR_FINFO_NAME, dir);
        // APR_INCOMPLETE still yields an entry whose requested fields may be partly missing, so it
        // is kept; any other status, the end of the directory included, stops the walk.
        if (rv != APR_SUCCESS && rv != APR_INCOMPLETE) break;
        // The name is checked for null because an incomplete read may leave it unset; only names
        // the core accepts as hourly logs are listed or deleted, whatever else the directory
        // holds.
        if (entry.name != nullptr && kestoval::IsHourlyLogName(entry.name)) names.emplace_back(entry.name);
    }
    apr_dir_close(dir);
    return names;
}

int send_html(request_rec* r, std::string_view text) { return qiv_send_page(r, kestoval::CommandPage({text})); }

int list_logs(request_rec* r, std::string_view digest) {
    std::vector<std::string> names = hourly_logs(r);
    // An unreadable directory and one without hourly logs both reach this page.
    if (names.empty()) return send_html(r, kestoval::gbk::kLogNotFound);
    std::string links;
    // Every link is built with the same digest, which the caller derives from the password and
    // today's date.
    for (const auto& name : names) kestoval::AppendLogLink(links, digest, name);
    return send_html(r, links);
}

int delete_logs(request_rec* r) {
    std::vector<std::string> names = hourly_logs(r);
    if (names.empty()) return send_html(r, kestoval::gbk::kLogDelNone);
    std::string report;
    for (const auto& name : names) {
        std::string path = qiv_log_dir() + name;
        // A result of 0 counts as removed; anything else is taken as an OS error number and
        // logged, and the loop still tries the remaining files.
        const int err = kestoval::RemoveHourlyLog(path);
        const bool removed = err == 0;
        if (!removed) qiv_log_error(r, APR_FROM_OS_ERROR(err), "firewall log", ("cannot remove " + path).c_str());
        report.append(kestoval::gbk::kLogDelFile);
        // The path is escaped before it enters the HTML report.
        kestoval::AppendHtmlEscaped(report, path);
        report.append(removed ? kestoval::gbk::kLogDelOk : kestoval::gbk::kLogDelFail);
    }
    report.append(kestoval::gbk::kLogDelDone);
    return send_html(r, report);
}

apr_status_t close_fd(void* data) {
    // The descriptor travels through the pointer via intptr_t; as a request pool cleanup it is
    // closed on every return path of send_log, the early refusals included.
    close(static_cast<int>(reinterpret_cast<intptr_t>(data)));
    return APR_SUCCESS;
}

int send_log(request_rec* r, std::string_view name) {
    if (!kestoval::IsLogFileName(name)) return send_html(r, kestoval::gbk::kLogFileNotFound);
    std::string path = qiv_log_dir() + std::string(name);
    // Only a regular file of the log directory itself: a link placed there
    // must not lead anywhere else.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return send_html(r, kestoval::gbk::kLogStatError);
    if (!S_ISREG(st.st_mode)) return send_html(r, kestoval::gbk::kLogFileNotFound);
    // O_NOFOLLOW fails the open if the name was replaced by a link after lstat, and the fstat
    // below checks the descriptor that was actually opened.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return send_html(r, kestoval::gbk::kLogFileNotFound);
    apr_pool_cleanup_register(r->pool, reinterpret_cast<void*>(intptr_t(fd)), close_fd, apr_pool_cleanup_null);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return send_html(r, kestoval::gbk::kLogFileNotFound);

    ap_set_content_type(r, kestoval::kPageContentType);
    // An empty file gets its content type and no body; DONE ends the request.
    if (st.st_size == 0) return DONE;
    apr_file_t* file = nullptr;
    apr_os_file_t os_fd = fd;
    apr_status_t rv = apr_os_file_put(&file, &os_fd, APR_FOPEN_READ, r->pool);
    apr_size_t sent = 0;
    // Exactly the size fstat reported is sent from offset 0, so bytes appended afterwards are not
    // included.
    if (rv == APR_SUCCESS) rv = ap_send_fd(file, r, 0, static_cast<apr_size_t>(st.st_size), &sent);
    if (rv != APR_SUCCESS) {
        qiv_log_error(r, rv, "log file command", "sending the file failed");
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    return DONE;
}

int handle(request_rec* r) {
    // Any other path is declined so later handlers can serve it.
    if (r->uri == nullptr || !kestoval::IsOwnCommandPath(r->uri, kestoval::kLogCmdPrefix)) return DECLINED;
    qiv_mark_command(r);
    qiv_command_headers(r);
    if (!qiv_is_get(r)) return qiv_send_page(r, kestoval::ReqMetPage(r->method ? r->method : ""));
    const std::string& password = qiv_config().strPassWord;
    kestoval::LocalDate today = qiv_local_date();
    auto command = kestoval::AuthorizeCommand(r->uri, kestoval::kLogCmdPrefix, password, today, qiv_apr_md5);
    if (!command) return qiv_send_page(r, kestoval::PasswordErrorPage(false));

    switch (kestoval::FindLogCommand(*command, strlen(r->uri))) {
        case kestoval::LogCommand::kDir:
            return list_logs(r, kestoval::ApacheCmdDigest(password, today, qiv_apr_md5));
        case kestoval::LogCommand::kFile:
            // The command's first six characters are skipped; the rest is the file name, which
            // send_log validates.
            return send_log(r, command->substr(6));
        case kestoval::LogCommand::kDel:
            return delete_logs(r);
        case kestoval::LogCommand::kUnknown:
            break;
    }
    return send_html(r, kestoval::gbk::kLogUnknown);
}

}  // namespace

int qivreadlog_handler(request_rec* r) {
    return qiv_guard(r, "log command", int{HTTP_INTERNAL_SERVER_ERROR}, [r] { return handle(r); });
}
