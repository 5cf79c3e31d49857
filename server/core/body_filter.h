// What the POST and the GET filter share: the request as both see it, the
// host exemption and the keyword hits that a scan hands back for the log.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"

namespace kestoval {

// Both filters look at no more than this many entries of a host, address or
// keyword list.
inline constexpr size_t kFilterListCap = 1000;

struct BodyRequest {
    std::string_view method;
    std::string_view uri;                  // path, still as the server decoded it
    std::optional<std::string_view> host;  // absent when the request names none
    std::string_view client_ip;
    // The names the serving virtual host answers to: its ServerName, then its
    // ServerAlias entries (which may hold "*" and "?").
    std::vector<std::string_view> served_names;
};

// True when the request's host matches one of the first kFilterListCap
// entries and the virtual host that serves the request answers to that name.
// The Host header is the client's word: where one virtual host serves every
// name, it alone must not switch the checks off. A request without a host
// name matches none.
bool HostListed(const RuleList& hosts, const BodyRequest& req);

// The keyword hits of a scan, in the order they go to the firewall log: every
// record entry that hit, then the block entry that refused, if one did. The
// entries are those of the keyword index, as stored.
struct ScanHits {
    std::vector<const std::string*> recorded;
    const std::string* blocked = nullptr;
    std::vector<int> work;  // reused by the scans, so a warm ScanHits never allocates

    void clear() noexcept {
        recorded.clear();
        blocked = nullptr;
    }
};

}  // namespace kestoval
