// Request checks made before any handler runs, and the Accept-Encoding rewrite.
#include <algorithm>

#include "layer.h"

#include "apr_cstr.h"
#include "http_protocol.h"

#include "core/pages.h"
#include "core/rules.h"
#include "kestoval/build_settings.h"

namespace {

// Pattern lists are scanned linearly per request; this bounds the work.
constexpr size_t kPatternRowsUsed = 101;

bool method_allowed(const char* method) {
    return apr_cstr_casecmp(method, "GET") == 0 || apr_cstr_casecmp(method, "POST") == 0 || apr_cstr_casecmp(method, "HEAD") == 0;
}

// The first entry of list (up to the row cap, ending at a row shorter than two
// bytes) that matches subject, or null.
const std::string* first_match(const kestoval::RuleList& list, std::string_view subject) {
    const size_t n = std::min(list.size(), kPatternRowsUsed);
    for (size_t i = 0; i < n; ++i) {
        if (list[i].size() < 2) break;
        if (kestoval::RuleMatch(subject, list[i])) return &list[i];
    }
    return nullptr;
}

}  // namespace

int qiv_send_page(request_rec* r, std::string_view page) {
    ap_set_content_type(r, "text/html; charset=gb2312");
    ap_rwrite(page.data(), static_cast<int>(page.size()), r);
    return DONE;
}

int qiv_request_checks(request_rec* r) {
    const kestoval::Config& c = qiv_config();
    const char* method = r->method ? r->method : "";
    const std::string_view target = r->unparsed_uri ? r->unparsed_uri : "";

    if (c.nchkReqMet == 1 && !method_allowed(method)) {
        return qiv_send_page(r, kestoval::ReqMetPage(method));
    }
    if (c.nUrlLen != 0 && target.size() > c.nUrlLen) {
        return qiv_send_page(r, kestoval::UrlLenPage(static_cast<int32_t>(c.nUrlLen)));
    }
    if (c.nBlockSql == 1) {
        if (const std::string* entry = first_match(c.arrSQL, target)) {
            return qiv_send_page(r, kestoval::BlockSqlPage(*entry));
        }
    }
    if (c.nBlockFilePath == 1 && r->filename != nullptr && r->filename[0] != '\0') {
        if (const std::string* entry = first_match(c.arrBlockFilePath, r->filename)) {
            return qiv_send_page(r, kestoval::BlockFilePathPage(*entry));
        }
    }
    return DECLINED;
}

void qiv_rewrite_accept_encoding(request_rec* r) {
    if (qiv_config().nDisGZip != 1) return;
    const char* value = apr_table_get(r->headers_in, "Accept-Encoding");
    if (value == nullptr) value = "NULL";
    if (apr_cstr_casecmp(value, KESTOVAL_NO_ENCODING_TOKEN) != 0) {
        apr_table_setn(r->headers_in, "Accept-Encoding", KESTOVAL_NO_ENCODING_TOKEN);
    }
}
