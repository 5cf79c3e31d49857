// What the two command handlers share on the httpd side.
#pragma once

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
