// What the POST and the GET filter share: host exemptions and keyword records.
#include <algorithm>

#include "layer.h"

#include "core/hourly_log.h"
#include "core/rules.h"

bool qiv_host_listed(const request_rec* r, const kestoval::RuleList& hosts) {
    if (r->hostname == nullptr) return false;
    size_t n = std::min(hosts.size(), kFilterListCap);
    for (size_t i = 0; i < n; ++i) {
        if (kestoval::RuleMatch(r->hostname, hosts[i])) return true;
    }
    return false;
}

std::vector<int>& qiv_hit_buffer() {
    thread_local std::vector<int> hits;
    return hits;
}

void qiv_log_keyword_hit(request_rec* r, bool post, bool blocked, const std::string& keyword) {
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
    qivWriteLog(r->pool, kestoval::KeywordLogRecord(fields).c_str());
}
