// Plain per-entry keyword matching, written straight from the rules: the
// yardstick for the compiled lists in tests and benches. Texts carry their
// length: a NUL is a byte like any other. A keyword split between two texts
// of a stream is found as in the texts joined, so the yardstick of a stream
// is the reference on the whole text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"

namespace kestoval::reference {

// iconv GBK to UTF-8 into a zeroed buffer of olen bytes; 1 when the whole
// input was converted.
int qiv_covert(const char* topage, const char* frompage, const char* input, size_t ilen,
               char* output, size_t olen);

// A list as the filters read it, from the entries as written: each entry
// ASCII lower-cased, and its UTF-8 form converted from the entry as written,
// then lower-cased (empty: none). With smart, both forms are stripped as the
// text is, and one left shorter than two bytes is none; an empty form never hits.
struct List {
    std::vector<std::string> stored;
    std::vector<std::string> utf8;
};
List ReadList(const RuleList& entries, bool smart = false);

// These do not lower-case the text.
bool KeywordMatch(const List& list, size_t i, std::string_view text);
int FirstHit(const List& list, std::string_view text);
std::vector<int> AllHits(const List& list, std::string_view text);

// out must have room for in.size() bytes; returns the output length.
size_t SmartTextStrip(std::string_view in, char* out);

// Every %XX with two hex digits decoded, one after the other from the start.
std::string UrlUnescape(std::string_view in);

// Masks data[0, len) in place, one entry after another with a replace-all
// into a fresh buffer each time; ASCII letters of the text match in either case.
void Mask(const List& list, char* data, size_t len, char mark);

}  // namespace kestoval::reference
