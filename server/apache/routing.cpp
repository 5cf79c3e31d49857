// What the module knows of a request's road past the fixups: whether one of
// its command handlers answers it, which mapped file the checks have seen,
// and the Range it keeps from the handler.
//
// The fixups see the request before other modules' fixups and before the
// handler: mod_dir's index, an included file or an error document is mapped
// later, and a proxy, script or rewrite may answer the command prefix. So the
// last word is said just before a handler runs, on what it will serve.
//
// A handler that answers Range itself (a script, a proxied back end) hands
// the GET filter a slice, and slices can be fetched so that none holds a
// whole keyword. Where the filter judges the response, Range, If-Range and
// Request-Range (Range's older name, which back ends may still honour) are
// taken out of the request before any handler sees them and put back just
// ahead of httpd's byte-range filter, which then cuts the judged response.
//
// An nph script writes its answer past every filter of the request; where
// the GET filter would judge it, a filter of the connection does in its
// place (nph_filter.cpp).
#include <strings.h>

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include "get_body.h"

#include "http_protocol.h"

#include "core/request_checks.h"

namespace {

// The headers a handler may answer with a part of the entity.
enum RangeHeader { kRange, kIfRange, kRequestRange };
constexpr const char* kRangeHeaders[] = {"Range", "If-Range", "Request-Range"};
constexpr size_t kRangeCount = sizeof kRangeHeaders / sizeof kRangeHeaders[0];

static_assert(sizeof(QivRequestState::held) / sizeof(QivRequestState::held[0]) == kRangeCount);

void put_back(request_rec* r, const char* const (&held)[kRangeCount]) {
    for (size_t i = 0; i < kRangeCount; ++i) {
        if (held[i] != nullptr) apr_table_setn(r->headers_in, kRangeHeaders[i], held[i]);
    }
}

apr_status_t qiv_range_back(ap_filter_t* f, apr_bucket_brigade* bb) {
    const QivRequestState* st = qiv_state_find(f->r);
    if (st != nullptr && st->holds && !st->whole) put_back(f->r, st->held);
    ap_remove_output_filter(f);
    return ap_pass_brigade(f->next, bb);
}

// The last of the request's own filters: every content filter has passed
// the data on before the byte-range filter (AP_FTYPE_PROTOCOL) reads Range.
ap_filter_rec_t* range_back_filter() {
    static ap_filter_rec_t rec =
        qiv_private_filter("kestoval-range-back", qiv_range_back, static_cast<ap_filter_type>(AP_FTYPE_PROTOCOL - 1));
    return &rec;
}

// The GET filter is in the request's chain by name, or in mod_filter's
// stand-in for AddOutputFilterByType, which decides on the content type only
// once the handler has named it. (A FilterProvider hides which filters it
// may run.)
bool get_filter_inserted(const ap_filter_t* f) {
    return f->frec->filter_func.out_func == kestoval_o_filter ||
           (f->frec->name != nullptr && strcasecmp(f->frec->name, "BYTYPE:o-qiv-resource-1") == 0);
}

// How the GET filter will judge r's response; kPass where it is not inserted.
kestoval::GetMode get_filter_mode(const request_rec* r) {
    for (ap_filter_t* f = r->output_filters; f != nullptr && f != r->proto_output_filters; f = f->next) {
        if (get_filter_inserted(f)) {
            return kestoval::ChooseGetMode(qiv_config(), qiv_keywords(), qiv_rules(), qiv_body_request(r));
        }
    }
    return kestoval::GetMode::kPass;
}

// The Range an internal redirect's earlier request took out; it is not in
// the shared header table any more.
const QivRequestState* held_before(const request_rec* r) {
    for (const request_rec* p = r->prev; p != nullptr; p = p->prev) {
        const QivRequestState* st = qiv_state_find(p);
        if (st != nullptr && st->holds) return st;
    }
    return nullptr;
}

const request_rec* top_request(const request_rec* r) {
    while (r->main != nullptr) r = r->main;
    return r;
}

void hold_range(request_rec* r) {
    if (r->main != nullptr) {
        // A part of a page is never a part of its own; the top request's
        // byte-range filter cuts the whole page.
        const QivRequestState* st = qiv_state_find(top_request(r));
        if (st != nullptr && st->holds) {
            for (const char* name : kRangeHeaders) apr_table_unset(r->headers_in, name);
        }
        return;
    }
    const char* taken[kRangeCount] = {};
    if (const QivRequestState* before = held_before(r)) {
        std::memcpy(taken, before->held, sizeof taken);
    } else {
        for (size_t i = 0; i < kRangeCount; ++i) taken[i] = apr_table_get(r->headers_in, kRangeHeaders[i]);
        // If-Range alone asks for no part.
        if (taken[kRange] == nullptr && taken[kRequestRange] == nullptr) return;
    }
    if (get_filter_mode(r) == kestoval::GetMode::kPass) {
        put_back(r, taken);
        return;
    }
    QivRequestState& st = qiv_state(r);
    std::memcpy(st.held, taken, sizeof st.held);
    st.holds = true;
    for (const char* name : kRangeHeaders) apr_table_unset(r->headers_in, name);
    ap_add_output_filter_handle(range_back_filter(), nullptr, r, r->connection);
}

}  // namespace

QivRequestState* qiv_state_find(const request_rec* r) {
    return static_cast<QivRequestState*>(ap_get_module_config(r->request_config, &kestoval_module));
}

QivRequestState& qiv_state(request_rec* r) {
    QivRequestState* st = qiv_state_find(r);
    if (st == nullptr) {
        st = new (apr_palloc(r->pool, sizeof(QivRequestState))) QivRequestState{};
        ap_set_module_config(r->request_config, &kestoval_module, st);
    }
    return *st;
}
// Lives in the request pool, which never runs a destructor.
static_assert(std::is_trivially_destructible_v<QivRequestState>);

void qiv_mark_command(request_rec* r) { qiv_state(r).command = true; }

bool qiv_is_command_answer(const request_rec* r) {
    const QivRequestState* st = qiv_state_find(r);
    return st != nullptr && st->command;
}

void qiv_checked_file(request_rec* r) { qiv_state(r).checked_file = r->filename; }

void qiv_whole_answer(request_rec* r) {
    qiv_state(r).whole = true;
    for (const char* name : kRangeHeaders) apr_table_unset(r->headers_in, name);
}

int qiv_ap_serve(request_rec* r) {
    return qiv_guard(r, "handler", int{DECLINED}, [r] {
        qiv_load_config_once(r);
        const QivRequestState* st = qiv_state_find(r);
        const char* checked = st != nullptr ? st->checked_file : nullptr;
        if (r->filename != nullptr && (checked == nullptr || std::strcmp(checked, r->filename) != 0)) {
            if (std::optional<std::string> page = kestoval::FilePathRefusal(qiv_config(), qiv_rules(), r->filename)) {
                // A part of a page fails as a file that cannot be served does;
                // the page around it goes out without it.
                if (r->main != nullptr) return int{HTTP_FORBIDDEN};
                return qiv_send_page(r, *page);
            }
        }
        hold_range(r);
        if (qiv_nph_script(r)) {
            kestoval::GetMode mode = get_filter_mode(r);
            // A part of a page writes into the page's answer, whatever judges it.
            if (mode == kestoval::GetMode::kPass && r->main != nullptr) mode = get_filter_mode(top_request(r));
            if (mode != kestoval::GetMode::kPass) return qiv_judge_nph(r, mode);
        }
        return int{DECLINED};
    });
}
