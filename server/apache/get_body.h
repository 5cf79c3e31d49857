// The GET filter's judgement of a response body as it passes, shared by the
// response filter and the connection filter that stands in for it where an
// nph script writes to the connection itself.
#pragma once

#include <string_view>
#include <type_traits>

#include "layer.h"

#include "core/get_filter.h"

struct GetCtx {
    kestoval::GetMode mode;
    bool refused;
    bool data_out;             // an earlier brigade with data has been passed on
    apr_bucket_brigade* rest;  // what the walk has still to see while the front goes on
    kestoval::Carry held;      // mask mode: masked bytes waiting for the next bucket
    kestoval::GetScanState scan;
};
// Lives in the request pool, which never runs a destructor.
static_assert(std::is_trivially_destructible_v<GetCtx>);

GetCtx* qiv_get_ctx(request_rec* r, kestoval::GetMode mode);

// Where the judged body goes.
class GetSink {
public:
    virtual apr_status_t Pass(apr_bucket_brigade* bb) = 0;
    // Puts page in place of the rest of the response (what bb holds is
    // dropped) and ends it; data_out tells that part of the body went out
    // already. AP_FILTER_ERROR, for the writer to stop.
    virtual apr_status_t Refuse(apr_bucket_brigade* bb, std::string_view page, bool data_out) = 0;

protected:
    ~GetSink() = default;
};

// Judges the next brigade of r's response body (mode check or mask) and
// hands it to sink: on in parts as it goes, or replaced by the refusal page.
// Sets ctx->refused after a refusal and returns what the sink's Refuse did;
// the caller drops what comes after and answers AP_FILTER_ERROR to it.
apr_status_t qiv_get_judge(request_rec* r, GetCtx* ctx, apr_bucket_brigade* bb, GetSink& sink);

// An nph script answers r: mod_cgi or mod_cgid runs a file whose name begins
// with "nph-".
bool qiv_nph_script(const request_rec* r);
// Where the GET filter would judge r's answer in mode but an nph script
// writes it past the request's filters: a filter of the connection judges it
// in its place. A part of a page is refused instead. DECLINED, or the status
// of the refused part.
int qiv_judge_nph(request_rec* r, kestoval::GetMode mode);
