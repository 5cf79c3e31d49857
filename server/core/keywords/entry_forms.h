// Keyword list entries as the scans use them: the list as the filters read
// it, each entry's UTF-8 form, and the unique patterns the two forms make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/config.h"

namespace kestoval {

// A list is read up to its first entry shorter than two bytes, and no further
// than this many entries.
inline constexpr size_t kKeywordListCap = 1000;

namespace detail {

// The list as the filters read it: entries as C texts (cut at a NUL), up to
// the first one shorter than two bytes, at most kKeywordListCap of them.
std::vector<std::string> ReadList(const RuleList& entries);

// Each entry's UTF-8 form, converted from GBK as a whole into at most 127
// bytes; empty where the entry has none (or no converter exists).
std::vector<std::string> Utf8Forms(const std::vector<std::string>& entries);

// Unique patterns of a list and, per entry, the ids of its two forms.
struct PatternSet {
    std::vector<std::string> patterns;
    std::vector<int32_t> stored;
    std::vector<int32_t> utf8;  // -1: no UTF-8 form other than the stored one

    void Build(const std::vector<std::string>& entries, const std::vector<std::string>& utf8_forms);
};

}  // namespace detail
}  // namespace kestoval
