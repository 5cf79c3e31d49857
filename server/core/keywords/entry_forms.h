// Keyword list entries as the scans use them: the list as the filters read
// it, the two forms of each entry that a scan looks for, and the unique
// patterns they make.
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

// What a scan does to its text before it searches, and so to the entries.
enum class EntryForms {
    kAsText,  // the text as it is (ASCII lower-cased where the filter says)
    kSmart,   // the text after SmartTextStrip
};

namespace detail {

// The list as the filters read it: entries as C texts (cut at a NUL), up to
// the first one shorter than two bytes, at most kKeywordListCap of them.
std::vector<std::string> ReadList(const RuleList& entries);

// Each entry's UTF-8 form: the entry as written, converted from GBK as a
// whole into at most 127 bytes, then its ASCII letters lower-cased. Lowering
// first would turn a GBK character whose second byte is a capital letter
// into another character. Empty where the entry has none (or no converter
// exists).
std::vector<std::string> Utf8Forms(const std::vector<std::string>& written);

// The two forms of each entry of a list read as written: stored is the entry
// ASCII lower-cased, utf8 as Utf8Forms. For a smart list both lose what the
// strip takes from the text, so that entry and text lose the same bytes (a
// GBK second byte that is punctuation too); a stripped form shorter than two
// bytes is left empty. A form left empty never hits.
struct SearchForms {
    std::vector<std::string> stored;
    std::vector<std::string> utf8;
};
SearchForms MakeSearchForms(const std::vector<std::string>& written, EntryForms forms);

// Unique patterns of a list and, per entry, the ids of its two forms.
struct PatternSet {
    std::vector<std::string> patterns;
    std::vector<int32_t> stored;  // -1: empty, never hits
    std::vector<int32_t> utf8;    // -1: no UTF-8 form other than the stored one

    void Build(const SearchForms& forms);
};

}  // namespace detail
}  // namespace kestoval
