// Plain per-entry keyword matching, written straight from the rules with C
// string functions: the yardstick for the compiled lists in tests and benches.
#pragma once

#include <string>
#include <vector>

#include "core/config.h"

namespace kestoval::reference {

// iconv GBK to UTF-8 into a zeroed buffer of olen bytes; 1 when the whole
// input was converted.
int qiv_covert(const char* topage, const char* frompage, const char* input, size_t ilen,
               char* output, size_t olen);

// A list as the filters read it, with each entry's UTF-8 form worked out once
// (empty: none).
struct List {
    std::vector<std::string> stored;
    std::vector<std::string> utf8;
};
List ReadList(const RuleList& entries);

// The text is NUL-terminated; these do not lower-case it.
bool KeywordMatch(const List& list, size_t i, const char* text);
int FirstHit(const List& list, const char* text);
std::vector<int> AllHits(const List& list, const char* text);

// out must have room for strlen(in) bytes; returns the output length.
size_t SmartTextStrip(const char* in, char* out);

// Masks data[0, len) in place (data[len] must be 0), one entry after another
// with a replace-all into a fresh buffer each time.
void Mask(const List& list, char* data, size_t len, char mark);

}  // namespace kestoval::reference
