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

constexpr std::string_view kProxyName = "proxy:";

// Where a back end that decodes the path before it splits it would end the
// name: at an escaped '?' or '#'. Before mod_proxy canonicalises a name
// these stand decoded, and a decoded '?' is taken as the query already, so
// the verdict is the same whichever of the two names the checks see.
size_t DecodedSplit(std::string_view path) {
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '#') return i;
        if (path[i] == '%' && path.size() - i >= 3) {
            const char hi = path[i + 1], lo = AsciiToLower(path[i + 2]);
            if ((hi == '3' && lo == 'f') || (hi == '2' && lo == '3')) return i;
        }
    }
    return std::string_view::npos;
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
    if (c.nBlockFilePath != 1 || filename.empty()) return std::nullopt;
    // A proxied name (mod_proxy's "proxy:URL") carries the request's query,
    // which a local file name never has: the patterns see the path the back
    // end serves, and also where it would end for a back end that decodes
    // first. The earlier entry in list order names the refusal.
    int first = -1;
    if (filename.substr(0, kProxyName.size()) == kProxyName) {
        filename = filename.substr(0, filename.find('?'));
        const size_t split = DecodedSplit(filename);
        if (split != std::string_view::npos) first = rules.filePath.First(filename.substr(0, split));
    }
    const int whole = rules.filePath.First(filename);
    if (whole >= 0 && (first < 0 || whole < first)) first = whole;
    if (first < 0) return std::nullopt;
    return BlockFilePathPage(rules.filePath.entry(first));
}

bool RewritesAcceptEncoding(const Config& cfg, std::optional<std::string_view> accept_encoding) {
    if (cfg.nDisGZip != 1) return false;
    // A request without the header is taken as sending "NULL".
    return !EqualsNoCase(accept_encoding.value_or("NULL"), KESTOVAL_NO_ENCODING_TOKEN);
}

}  // namespace kestoval
