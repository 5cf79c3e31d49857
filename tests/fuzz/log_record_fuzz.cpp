// The HTML escape and the firewall log's keyword record, whose fields all come
// from the request: escaping is undone exactly, and no field can add markup.
#include <algorithm>

#include "core/hourly_log.h"
#include "core/text.h"
#include "fuzz_input.h"

using namespace kestoval;

namespace {

// Reverses the HTML escape. Every '&' in escaped text must open one of these references, or
// FUZZ_CHECK fails, so a bare '&' left by the escape shows as a fault. Both "&#39;" and "&#039;"
// are read as an apostrophe.
std::string Unescape(std::string_view html) {
    static const std::pair<std::string_view, char> kRefs[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&#039;", '\''}};
    std::string out;
    for (size_t i = 0; i < html.size(); ++i) {
        bool replaced = false;
        if (html[i] == '&') {
            for (const auto& [text, c] : kRefs) {
                if (html.substr(i, text.size()) == text) {
                    out += c;
                    // Steps to the reference's last byte because the loop's ++i moves past it:
                    // "&amp;" at i = 0 leaves i = 4, then 5.
                    i += text.size() - 1;
                    replaced = true;
                    break;
                }
            }
            FUZZ_CHECK(replaced);
        }
        if (!replaced) out += html[i];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parts = fuzz::Split(data, size, '\n', 6);
    for (std::string_view p : parts) {
        std::string escaped = HtmlEscape(p);
        FUZZ_CHECK(escaped.find_first_of("<>\"'") == std::string::npos);
        FUZZ_CHECK(Unescape(escaped) == p);
        // With kKeep the quotes may stay, so only the angle brackets must be gone.
        std::string text = HtmlEscape(p, HtmlQuotes::kKeep);
        FUZZ_CHECK(text.find_first_of("<>") == std::string::npos);
        FUZZ_CHECK(Unescape(text) == p);
    }

    LogRecordFields f;
    // The low two bits of the first byte pick blocked and post, so each combination is reached.
    f.blocked = size > 0 && (data[0] & 1);
    f.post = size > 0 && (data[0] & 2);
    // A fixed time, shared with the baseline below, so the two records can differ only by the
    // field text.
    f.hit_time.tm_year = 126;
    f.hit_time.tm_mon = 11;
    f.hit_time.tm_mday = 14;
    f.keyword = parts[0];
    f.client_ip = parts[1];
    f.server_ip = parts[2];
    f.host = parts[3];
    f.uri = parts[4];
    f.filename = parts[5];
    // The same flags and time with empty fields give the record's own markup, which is the
    // baseline.
    LogRecordFields empty;
    empty.blocked = f.blocked;
    empty.post = f.post;
    empty.hit_time = f.hit_time;
    std::string plain = KeywordLogRecord(empty);
    std::string record = KeywordLogRecord(f);
    // Fields add text, never a tag: as many '<' as the record of empty fields.
    FUZZ_CHECK(std::count(record.begin(), record.end(), '<') == std::count(plain.begin(), plain.end(), '<'));
    // Bound: six fields, each byte escaping to at most six bytes ("&quot;"), each field at most
    // kLogFieldCap bytes, doubled so a field may appear twice.
    FUZZ_CHECK(record.size() <= plain.size() + 6 * 6 * kLogFieldCap * 2);
    return 0;
}
