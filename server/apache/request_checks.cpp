// Request checks made before any handler runs, and the Accept-Encoding rewrite.
#include <optional>
#include <string>

#include "layer.h"

#include "http_protocol.h"

#include "core/pages.h"
#include "core/request_checks.h"
#include "kestoval/build_settings.h"

// Marks the answer whole first, which takes any Range headers out and keeps them from being put
// back, so the page always goes out in full; DONE then ends the request with no handler run after
// it.
int qiv_send_page(request_rec* r, std::string_view page) {
    qiv_whole_answer(r);
    ap_set_content_type(r, kestoval::kPageContentType);
    ap_rwrite(page.data(), static_cast<int>(page.size()), r);
    return DONE;
}

int qiv_request_checks(request_rec* r) {
    // Null method, URI or filename reach the checks as empty texts.
    std::optional<std::string> page =
        kestoval::CheckRequest(qiv_config(), qiv_rules(), r->method != nullptr ? r->method : "",
                               r->unparsed_uri != nullptr ? r->unparsed_uri : "",
                               r->filename != nullptr ? r->filename : "");
    if (page) return qiv_send_page(r, *page);
    // Records the file the checks saw; the handler checks again only if the request is later
    // mapped to a different file.
    qiv_checked_file(r);
    return DECLINED;
}

void qiv_rewrite_accept_encoding(request_rec* r) {
    std::optional<std::string_view> value;
    if (const char* v = apr_table_get(r->headers_in, "Accept-Encoding")) value = v;
    // An absent header reaches the rule as an empty optional, not as an empty value.
    if (kestoval::RewritesAcceptEncoding(qiv_config(), value)) {
        // apr_table_setn stores the pointer without copying it, so the token must outlive the
        // request.
        apr_table_setn(r->headers_in, "Accept-Encoding", KESTOVAL_NO_ENCODING_TOKEN);
    }
}
