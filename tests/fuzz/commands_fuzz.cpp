// The command paths of both handlers, from the prefix test to the command and
// its query. Half of the inputs carry the right digest, so the fuzzer gets
// past the check without having to find an MD5.
#include "core/Md5Digest.h"
#include "core/commands.h"
#include "fuzz_input.h"

using namespace kestoval;

namespace {
constexpr std::string_view kPassword = "5f4dcc3b5aa765d61d8327deb882cf99";
constexpr LocalDate kDate{2026, 12, 14};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::string digest = ApacheCmdDigest(kPassword, kDate, velomin::Md5Digest);
    std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view prefix = data[0] & 1 ? kMonitorCmdPrefix : kLogCmdPrefix;
    std::string path = data[0] & 2 ? std::string(prefix) + digest + std::string(in) : std::string(in);
    std::string_view target = path;
    std::string_view query;
    if (size_t q = target.find('?'); q != std::string_view::npos) {
        query = target.substr(q + 1);
        target = target.substr(0, q);
    }

    bool own = IsOwnCommandPath(target, prefix);
    FUZZ_CHECK(!own || target.size() <= kMaxCommandPath);
    if (auto command = AuthorizeCommand(target, prefix, kPassword, kDate, velomin::Md5Digest)) {
        FUZZ_CHECK(command->size() + prefix.size() + digest.size() == target.size());
        FindMonitorCommand(*command);
        FindLogCommand(*command, target.size());
    }
    FUZZ_CHECK(!AuthorizeCommand(target, prefix, "", kDate, velomin::Md5Digest));

    std::string args(query);
    MonitorQuery q = ParseMonitorQuery(args.c_str());
    FUZZ_CHECK(q.showtype.size() < 32 && q.dn.size() < 256);
    for (size_t capacity : {size_t(0), size_t(1), size_t(8), size_t(256)}) {
        if (auto v = parse_form_from_string(query, "dn", capacity)) {
            FUZZ_CHECK(v->size() + 1 <= std::max<size_t>(capacity, 1));
            FUZZ_CHECK(v->find('\0') == std::string::npos);
        }
    }
    ParseQueryNumber(in);
    return 0;
}
