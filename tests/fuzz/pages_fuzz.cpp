// The block pages: the operator's templates with their placeholder filled by
// request text, and the built-in pages that quote the request.
#include <string>

#include "core/pages.h"
#include "fuzz_input.h"

using namespace kestoval;

namespace {

// The reference replacement cuts its result to this many bytes, as the three fixed-placeholder
// replacements are expected to.
constexpr size_t kPageCap = 10239;

// Every occurrence replaced, left to right, then cut.
std::string ReplaceAll(std::string_view subject, std::string_view search, std::string_view value, size_t cap) {
    std::string out;
    for (size_t pos = 0;;) {
        // An empty search never matches, so the subject is copied whole and find("") cannot loop
        // at one position.
        size_t hit = search.empty() ? std::string_view::npos : subject.find(search, pos);
        if (hit == std::string_view::npos) {
            out.append(subject.substr(pos));
            break;
        }
        out.append(subject.substr(pos, hit - pos)).append(value);
        // The search resumes past the replaced text, so value is never rescanned: "aa" in "aaa" is
        // replaced once, leaving the final 'a'.
        pos = hit + search.size();
    }
    return out.substr(0, cap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parts = fuzz::Split(data, size, '\0', 3);
    std::string_view tmpl = parts[0], value = parts[1], search = parts[2];

    FUZZ_CHECK(strreplip(tmpl, value) == ReplaceAll(tmpl, "{!postip!}", value, kPageCap));
    FUZZ_CHECK(strrepl2(tmpl, value) == ReplaceAll(tmpl, "{!postkey!}", value, kPageCap));
    FUZZ_CHECK(strrepl(tmpl, value) == ReplaceAll(tmpl, "{!getkey!}", value, kPageCap));
    for (size_t nbuf : {size_t(1), size_t(16), size_t(4096)}) {
        auto got = str_replace(search, value, tmpl, nbuf);
        if (search.empty() || value.empty() || tmpl.empty()) {
            FUZZ_CHECK(!got);
        } else {
            // nbuf counts the terminator, so at most nbuf - 1 bytes are expected; nbuf = 1 expects
            // an empty string.
            FUZZ_CHECK(got && *got == ReplaceAll(tmpl, search, value, nbuf - 1));
        }
    }

    int32_t number = 0;
    // Up to four bytes of value, big-endian, wrap into a signed number, e.g. "\x01\x02" gives 258
    // and a first byte of 0x80 or more gives a negative number.
    for (size_t i = 0; i < 4 && i < value.size(); ++i) number = static_cast<int32_t>(number * 256u + uint8_t(value[i]));
    // These pages are only run for crashes and sanitizer findings; their text is not checked.
    ReqMetPage(value);
    BlockSqlPage(value);
    BlockFilePathPage(value);
    UrlLenPage(number);
    PostSizePage(number);
    return 0;
}
