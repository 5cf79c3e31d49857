#include "core/request_checks.h"

#include <algorithm>

#include "core/pages.h"
#include "core/rules.h"
#include "core/text.h"
#include "kestoval/build_settings.h"

namespace kestoval {
namespace {

bool MethodAllowed(std::string_view method) {
    return EqualsNoCase(method, "GET") || EqualsNoCase(method, "POST") || EqualsNoCase(method, "HEAD");
}

// The first entry of list (up to the row cap, ending at a row shorter than two
// bytes) that matches subject, or null.
const std::string* FirstMatch(const RuleList& list, std::string_view subject) {
    const size_t n = std::min(list.size(), kPatternRowsUsed);
    for (size_t i = 0; i < n; ++i) {
        if (list[i].size() < 2) break;
        if (RuleMatch(subject, list[i])) return &list[i];
    }
    return nullptr;
}

}  // namespace

std::optional<std::string> CheckRequest(const Config& c, std::string_view method, std::string_view target,
                                        std::string_view filename) {
    if (c.nchkReqMet == 1 && !MethodAllowed(method)) return ReqMetPage(method);
    // Unsigned, so a limit that was negative in kestoval.ini never refuses.
    if (c.nUrlLen != 0 && target.size() > c.nUrlLen) return UrlLenPage(static_cast<int32_t>(c.nUrlLen));
    if (c.nBlockSql == 1) {
        if (const std::string* entry = FirstMatch(c.arrSQL, target)) return BlockSqlPage(*entry);
    }
    if (c.nBlockFilePath == 1 && !filename.empty()) {
        if (const std::string* entry = FirstMatch(c.arrBlockFilePath, filename)) return BlockFilePathPage(*entry);
    }
    return std::nullopt;
}

bool RewritesAcceptEncoding(const Config& cfg, std::optional<std::string_view> accept_encoding) {
    if (cfg.nDisGZip != 1) return false;
    // A request without the header is taken as sending "NULL".
    return !EqualsNoCase(accept_encoding.value_or("NULL"), KESTOVAL_NO_ENCODING_TOKEN);
}

}  // namespace kestoval
