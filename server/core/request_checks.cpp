#include "core/request_checks.h"

#include "core/pages.h"
#include "core/text.h"
#include "kestoval/build_settings.h"

namespace kestoval {
namespace {

bool MethodAllowed(std::string_view method) {
    return EqualsNoCase(method, "GET") || EqualsNoCase(method, "POST") || EqualsNoCase(method, "HEAD");
}

const std::string* FirstMatch(const RuleIndex& list, std::string_view subject) {
    const int i = list.First(subject);
    return i < 0 ? nullptr : &list.entry(i);
}

}  // namespace

std::optional<std::string> CheckRequest(const Config& c, const RuleIndexes& rules, std::string_view method,
                                        std::string_view target, std::string_view filename) {
    if (c.nchkReqMet == 1 && !MethodAllowed(method)) return ReqMetPage(method);
    // Unsigned, so a limit that was negative in kestoval.ini never refuses.
    if (c.nUrlLen != 0 && target.size() > c.nUrlLen) return UrlLenPage(static_cast<int32_t>(c.nUrlLen));
    if (c.nBlockSql == 1) {
        if (const std::string* entry = FirstMatch(rules.sql, target)) return BlockSqlPage(*entry);
    }
    return FilePathRefusal(c, rules, filename);
}

std::optional<std::string> FilePathRefusal(const Config& c, const RuleIndexes& rules, std::string_view filename) {
    if (c.nBlockFilePath == 1 && !filename.empty()) {
        if (const std::string* entry = FirstMatch(rules.filePath, filename)) return BlockFilePathPage(*entry);
    }
    return std::nullopt;
}

bool RewritesAcceptEncoding(const Config& cfg, std::optional<std::string_view> accept_encoding) {
    if (cfg.nDisGZip != 1) return false;
    // A request without the header is taken as sending "NULL".
    return !EqualsNoCase(accept_encoding.value_or("NULL"), KESTOVAL_NO_ENCODING_TOKEN);
}

}  // namespace kestoval
