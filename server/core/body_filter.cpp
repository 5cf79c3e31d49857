/*
 * Decides whether a request's host exempts it from the body filters, and moves scan text between
 * chunks. HostListed needs the host to be in the list and the serving virtual host to answer to
 * it. Carry keeps a text's tail and puts it in front of the next. StripStreamed combines both with
 * an "&nbsp;" beginning held back across calls.
 */
#include "core/body_filter.h"

#include <algorithm>
#include <cstring>

#include "core/keywords.h"
#include "core/text.h"

#include "core/rules.h"

namespace kestoval {

namespace {

bool Served(const std::vector<std::string_view>& names, std::string_view host) {
    for (std::string_view name : names) {
        // Empty names are skipped; each name is the pattern the host is matched against.
        if (!name.empty() && RuleMatch(host, name)) return true;
    }
    return false;
}

bool Served(const BodyRequest& req) {
    // Reading names through the callback happens only here, after HostListed's && has already
    // found the host in the list.
    if (req.read_served_names == nullptr) return Served(req.served_names, *req.host);
    std::vector<std::string_view> names;
    req.read_served_names(req.server, names);
    return Served(names, *req.host);
}

}  // namespace

bool HostListed(const RuleIndex& hosts, const BodyRequest& req) {
    return req.host && hosts.Any(*req.host) && Served(req);
}

void Carry::Keep(const char* text, size_t n, size_t keep) noexcept {
    // keep never exceeds the text or the buffer, so the size fits in uint8_t: n=10, keep=3 keeps
    // text[7, 10).
    keep = std::min({keep, n, kCarryMax});
    std::memmove(bytes, text + n - keep, keep);
    size = static_cast<uint8_t>(keep);
}

char* Carry::PutBefore(char* at) const noexcept {
    std::memcpy(at - size, bytes, size);
    return at - size;
}

namespace {

// Bytes at the end of text that are a proper beginning of "&nbsp;".
size_t NbspBeginningAtEnd(const char* text, size_t n) {
    constexpr std::string_view kNbsp = "&nbsp;";
    // The longest match wins, at most five bytes, so a whole "&nbsp;" is never held: "a&nb" gives
    // 3.
    for (size_t k = std::min(n, kNbsp.size() - 1); k > 0; --k) {
        if (std::memcmp(text + n - k, kNbsp.data(), k) == 0) return k;
    }
    return 0;
}

}  // namespace

std::string_view StripStreamed(SmartStream& st, char* text, size_t n, bool last, bool lower, char* out,
                               size_t keep, size_t& carried) noexcept {
    // Bytes held back last time go first, so a split "&nbsp;" is whole again.
    char* in = st.held.PutBefore(text);
    n += st.held.size;
    const size_t hold = last ? 0 : NbspBeginningAtEnd(in, n);
    st.held.Keep(in, n, hold);
    // kCarryMax bytes are left free in front for the carry.
    char* stripped = out + kCarryMax;
    const size_t m = SmartTextStrip(in, n - hold, stripped);
    if (lower) AsciiLower(stripped, m);
    char* begin = st.carry.PutBefore(stripped);
    // The caller counts only hits that reach past these carried bytes.
    carried = st.carry.size;
    const std::string_view scan(begin, carried + m);
    st.carry.Keep(scan.data(), scan.size(), keep);
    return scan;
}

}  // namespace kestoval
