// What the POST and the GET filter share: the request as both see it, the
// host exemption and the keyword hits that a scan hands back for the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/rule_index.h"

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
    // One of the module's command handlers answers the request. The path
    // alone does not tell: a proxy or script in front of the module may
    // answer the command prefix too.
    bool command = false;
    // Where set, the names are read only when a host list names the host
    // (served_names is then not looked at): a list of them per request cost
    // an allocation from a worker thread's cold heap.
    void (*read_served_names)(const void* server, std::vector<std::string_view>& names) = nullptr;
    const void* server = nullptr;
};

// True when the request's host matches an entry of hosts and the virtual
// host that serves the request answers to that name.
// The Host header is the client's word: where one virtual host serves every
// name, it alone must not switch the checks off. A request without a host
// name matches none.
bool HostListed(const RuleIndex& hosts, const BodyRequest& req);

// The keyword hits of a scan, in the order they go to the firewall log: every
// record entry that hit whose keyword the body had not written before, then
// the block entry that refused, if one did. The entries are those of the
// keyword index, as stored.
struct ScanHits {
    std::vector<const std::string*> recorded;
    const std::string* blocked = nullptr;
    std::vector<int> work;  // reused by the scans, so a warm ScanHits never allocates

    void clear() noexcept {
        recorded.clear();
        blocked = nullptr;
    }
};

// The record keywords one body (a POST body, a GET response) has written to
// the log, by their numbers (KeywordPair::record_key): each is written once,
// where it is first found, so no body makes the log grow by more than one
// record per entry. A fixed bitset in the filter's context.
template <size_t Keys>
class WrittenKeywords {
public:
    // True the first time key comes; key < Keys.
    bool First(size_t key) noexcept {
        uint64_t& word = words_[key >> 6];
        const uint64_t bit = uint64_t{1} << (key & 63);
        if ((word & bit) != 0) return false;
        word |= bit;
        return true;
    }

private:
    uint64_t words_[(Keys + 63) / 64] = {};
};

// A keyword may be split between two scan texts (two data buckets, two
// windows, two pieces of one bucket). Each scan text therefore starts with
// the last (longest entry - 1) bytes of the one before, and a scan counts
// only what reaches past them, so nothing is found twice.
inline constexpr size_t kCarryMax = 64;  // the longest form of an entry has 48 bytes

// What a scan carries into the next for lists whose longest form has longest bytes.
inline size_t CarryFor(size_t longest) noexcept { return longest > 0 ? longest - 1 : 0; }

struct Carry {
    char bytes[kCarryMax];
    uint8_t size = 0;

    // Keeps the last keep bytes of text[0, n) (all of it when shorter).
    void Keep(const char* text, size_t n, size_t keep) noexcept;
    // Puts the bytes in front of at, which has kCarryMax bytes of room
    // before it; returns where the text now starts.
    char* PutBefore(char* at) const noexcept;
};

// The strip of the smart keywords, streamed: an "&nbsp;" split between two
// texts must still go as a unit, so a tail that may begin one is held back
// until the next text (or the end); the carry is of the stripped text.
struct SmartStream {
    Carry held;
    Carry carry;
};

// Strips text (which has kCarryMax bytes of room before it) after what st
// holds back, lowers the result when lower, and returns the text to scan:
// the carry, then the stripped bytes, in out (room for kCarryMax + the held
// bytes + n). carried receives the carry's length. st moves on to the next
// text, keeping keep bytes; last says no text follows.
std::string_view StripStreamed(SmartStream& st, char* text, size_t n, bool last, bool lower, char* out,
                               size_t keep, size_t& carried) noexcept;

}  // namespace kestoval
