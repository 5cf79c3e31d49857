// The names a log command accepts and the listing's links: an accepted name
// never leaves the log directory, and a listed name cannot break out of its
// link.
#include "core/commands.h"
#include "fuzz_input.h"

using namespace kestoval;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view name(reinterpret_cast<const char*>(data), size);
    if (IsLogFileName(name)) {
        FUZZ_CHECK(!name.empty() && name != "." && name != "..");
        FUZZ_CHECK(name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos);
    }
    if (IsHourlyLogName(name)) FUZZ_CHECK(name.size() >= 5 && name.substr(name.size() - 5) == ".html");

    std::string out;
    AppendLogLink(out, "0123456789ABCDEF0123456789ABCDEF", name);
    const std::string_view head = "<br><a href='";
    FUZZ_CHECK(out.compare(0, head.size(), head) == 0);
    // One attribute and one element: the name adds no quote and no tag.
    FUZZ_CHECK(out.find('\'', head.size()) == out.find("'>"));
    FUZZ_CHECK(out.find('<', head.size()) == out.rfind("</a>"));
    return 0;
}
