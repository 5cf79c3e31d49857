#include "core/body_filter.h"

#include <algorithm>

#include "core/rules.h"

namespace kestoval {

namespace {

bool Served(const BodyRequest& req) {
    for (std::string_view name : req.served_names) {
        if (!name.empty() && RuleMatch(*req.host, name)) return true;
    }
    return false;
}

}  // namespace

bool HostListed(const RuleList& hosts, const BodyRequest& req) {
    if (!req.host) return false;
    const size_t n = std::min(hosts.size(), kFilterListCap);
    for (size_t i = 0; i < n; ++i) {
        if (RuleMatch(*req.host, hosts[i])) return Served(req);
    }
    return false;
}

}  // namespace kestoval
