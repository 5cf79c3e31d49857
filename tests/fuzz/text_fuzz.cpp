// The text primitives every parser of the core stands on: URL unescape,
// ASCII case and replace-all, each against its plain definition.
#include <cstring>
#include <string>

#include "core/text.h"
#include "fuzz_input.h"
#include "keyword_reference.h"

using namespace kestoval;

namespace {

// Lowers only 'A' to 'Z'; bytes above 127 stay as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);

    std::string buf(in), out(in.size(), '\0');
    // The in-place form returns the new length. The copying form gets an output buffer the size of
    // the input and must produce the same bytes.
    buf.resize(UrlUnescape(buf.data(), buf.size()));
    FUZZ_CHECK(buf == reference::UrlUnescape(in));
    out.resize(UrlUnescape(in.data(), in.size(), out.data()));
    FUZZ_CHECK(out == buf);

    std::string lowered(in), want(in);
    AsciiLower(lowered);
    for (char& c : want) c = Lower(c);
    FUZZ_CHECK(lowered == want);

    auto parts = fuzz::Split(data, size, '\0', 3);
    std::string a(parts[0]), b(parts[1]);
    for (char& c : a) c = Lower(c);
    for (char& c : b) c = Lower(c);
    FUZZ_CHECK(EqualsNoCase(parts[0], parts[1]) == (a == b));
    // compare(0, b.size(), b) is zero only when a starts with all of b, so a shorter a counts as
    // no match.
    FUZZ_CHECK(StartsWithNoCase(parts[0], parts[1]) == (a.compare(0, b.size(), b) == 0));

    // An empty search is skipped because the reference loop below would find it at the same
    // position forever.
    if (!parts[1].empty()) {
        // Cap 0 expects an empty result, cap 7 cuts inside the text, and cap 10239 mostly keeps it
        // whole.
        for (size_t cap : {size_t(0), size_t(7), size_t(10239)}) {
            std::string got = ReplaceAll(parts[0], parts[1], parts[2], cap);
            std::string plain;
            for (size_t pos = 0;;) {
                size_t hit = parts[0].find(parts[1], pos);
                // When there is no hit, a count of npos takes the rest of the subject.
                plain.append(parts[0].substr(pos, hit == std::string_view::npos ? hit : hit - pos));
                if (hit == std::string_view::npos) break;
                plain.append(parts[2]);
                pos = hit + parts[1].size();
            }
            FUZZ_CHECK(got == plain.substr(0, cap));
        }
    }
    return 0;
}
