// Checks made before any handler runs, and the Accept-Encoding rewrite that
// keeps responses uncompressed for the GET filter.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"
#include "core/rule_index.h"

namespace kestoval {

// The checks read no more entries of a pattern list.
inline constexpr size_t kPatternRowsUsed = 101;

// In order: method, URL length, URL patterns against the request target
// (still percent-encoded), file-path patterns against the mapped file
// (empty: none, the check is skipped). The first refusal's page, or nothing;
// a pattern page names the first entry in list order that matches.
std::optional<std::string> CheckRequest(const Config& cfg, const RuleIndexes& rules, std::string_view method,
                                        std::string_view target, std::string_view filename);

// The file-path patterns alone, against a file the server mapped a request
// to later (a directory's index, an included file, an error document). A
// proxied name ("proxy:URL") is matched without its query, and also up to an
// escaped '?' or '#' in its path.
std::optional<std::string> FilePathRefusal(const Config& cfg, const RuleIndexes& rules,
                                           std::string_view filename);

// True when Accept-Encoding (absent: nothing) is to be replaced by the build's
// token that names no content coding.
bool RewritesAcceptEncoding(const Config& cfg, std::optional<std::string_view> accept_encoding);

}  // namespace kestoval
