#include "core/body_filter.h"

#include <algorithm>

#include "core/rules.h"

namespace kestoval {

bool HostListed(const RuleList& hosts, std::optional<std::string_view> host) {
    if (!host) return false;
    const size_t n = std::min(hosts.size(), kFilterListCap);
    for (size_t i = 0; i < n; ++i) {
        if (RuleMatch(*host, hosts[i])) return true;
    }
    return false;
}

}  // namespace kestoval
