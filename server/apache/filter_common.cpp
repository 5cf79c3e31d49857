// What the POST and the GET filter share on the httpd side: the request's
// fields for the core and the keyword records of their hits.
#include "layer.h"

#include "core/hourly_log.h"

kestoval::BodyRequest qiv_body_request(const request_rec* r) {
    kestoval::BodyRequest req;
    req.method = r->method != nullptr ? r->method : "";
    req.uri = r->uri != nullptr ? r->uri : "";
    if (r->hostname != nullptr) req.host = r->hostname;
    req.client_ip = r->connection->client_ip != nullptr ? r->connection->client_ip : "";
    const server_rec* s = r->server;
    if (s->server_hostname != nullptr) req.served_names.emplace_back(s->server_hostname);
    for (const apr_array_header_t* names : {s->names, s->wild_names}) {
        if (names == nullptr) continue;
        const auto* items = reinterpret_cast<const char* const*>(names->elts);
        for (int i = 0; i < names->nelts; ++i) req.served_names.emplace_back(items[i]);
    }
    return req;
}

kestoval::ScanHits& qiv_scan_hits() {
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
    for (const std::string* keyword : hits.recorded) log_hit(r, post, false, *keyword);
    if (hits.blocked != nullptr) log_hit(r, post, true, *hits.blocked);
}
