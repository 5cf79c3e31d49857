// What the two command handlers share on the httpd side.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "apr_md5.h"
#include "apr_strings.h"
#include "apr_time.h"

#include "core/commands.h"
#include "core/text.h"
#include "layer.h"

// The server's local date now: the date both sides put into the digest.
inline kestoval::LocalDate qiv_local_date() {
    apr_time_exp_t t;
    apr_time_exp_lt(&t, apr_time_now());
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

// The MD5 the core builds command digests with: APR-util's, whose calls
// cannot fail without a character-set translation.
inline std::array<uint8_t, 16> qiv_apr_md5(std::string_view bytes) {
    std::array<uint8_t, 16> digest;
    apr_md5_ctx_t context;
    apr_md5_init(&context);
    apr_md5_update(&context, bytes.data(), bytes.size());
    apr_md5_final(digest.data(), &context);
    return digest;
}

// Every answer of the command handlers, errors included. The digest is in the
// URL and log pages link to other hosts, so no Referer may carry it away; the
// pages show request URLs and keywords as they came, so a browser must neither
// take them for anything but what they are sent as nor run a script in them.
inline void qiv_command_headers(request_rec* r) {
    apr_table_setn(r->err_headers_out, "Referrer-Policy", "no-referrer");
    apr_table_setn(r->err_headers_out, "X-Content-Type-Options", "nosniff");
    apr_table_setn(r->err_headers_out, "Content-Security-Policy", "script-src 'none'");
}

inline bool qiv_is_get(request_rec* r) { return r->method != nullptr && kestoval::EqualsNoCase(r->method, "GET"); }
