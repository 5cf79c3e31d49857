// Keyword matching of the body filters: the smart strip, the record / refuse
// lists and the masking list. Lists are compiled once at configuration load,
// a block list together with the record list that reads the same text, so a
// scan costs time linear in the text whatever the number of entries.
//
// Construction (BuildKeywordIndex, the constructors) may throw std::bad_alloc;
// the caller catches it. The scans are noexcept, never allocate (AllHits and
// Scan only grow the caller's vector) and are safe to call from many threads
// at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/text.h"

namespace kestoval {

// A list is read up to its first entry shorter than two bytes, and no further
// than this many entries.
inline constexpr size_t kKeywordListCap = 1000;

// Writes the smart form of in[0, n) to out, which has room for n bytes:
// "&nbsp;" is dropped as a unit; space, TAB, CR, LF and printable ASCII other
// than letters and digits are dropped singly; every other byte is kept. Stops
// at the first NUL of in. Returns the output length; writes no terminator.
size_t SmartTextStrip(const char* in, size_t n, char* out) noexcept;

namespace detail {
class Automaton;
class Matcher;
// Lists built while this is on scan without vector instructions even where
// the processor has them (tests compare both ways).
void ScalarScanOnly(bool on) noexcept;
}  // namespace detail

// One record / refuse list. An entry hits a text when the text holds it, as
// stored or in its UTF-8 form. The text must already be ASCII lower-cased
// (AsciiLower); it is searched up to its first NUL.
class KeywordList {
public:
    KeywordList();
    explicit KeywordList(const RuleList& entries);
    KeywordList(KeywordList&&) noexcept;
    KeywordList& operator=(KeywordList&&) noexcept;
    ~KeywordList();

    bool empty() const noexcept { return entries_.empty(); }
    size_t size() const noexcept { return entries_.size(); }

    // Index of the first entry in list order that hits, -1 for none.
    int FirstHit(std::string_view lowered_text) const noexcept;

    // Appends the index of every entry that hits, in list order.
    void AllHits(std::string_view lowered_text, std::vector<int>& out) const noexcept;

    // The entry as stored (what the log and the block page show).
    const std::string& entry(int i) const noexcept { return entries_[static_cast<size_t>(i)]; }

private:
    std::vector<std::string> entries_;
    std::unique_ptr<detail::Matcher> matcher_;
};

// A block list and a record list that read the same text, compiled together
// so that one pass over the text answers both.
class KeywordPair {
public:
    KeywordPair();
    KeywordPair(const RuleList& block, const RuleList& record);
    KeywordPair(KeywordPair&&) noexcept;
    KeywordPair& operator=(KeywordPair&&) noexcept;
    ~KeywordPair();

    bool block_empty() const noexcept { return block_.empty(); }
    bool record_empty() const noexcept { return record_.empty(); }
    const std::string& block_entry(int i) const noexcept { return block_[static_cast<size_t>(i)]; }
    const std::string& record_entry(int i) const noexcept { return record_[static_cast<size_t>(i)]; }

    // Block first: the index of the first block entry in list order that hits
    // (only when use_block), else -1 after appending the index of every record
    // entry that hits, in list order (only when use_record). The text must be
    // ASCII lower-cased; it is searched up to its first NUL.
    int Scan(std::string_view lowered_text, bool use_block, bool use_record,
             std::vector<int>& records) const noexcept;

private:
    std::vector<std::string> block_;
    std::vector<std::string> record_;
    std::unique_ptr<detail::Matcher> matcher_;
};

// The masking list of GET responses. Each entry, in list order and on the text
// as the entries before it left it, replaces every occurrence (left to right,
// no overlap) of its stored form, or when that form does not occur, of its
// UTF-8 form, with as many marks as the form has bytes. Matching is exact
// (no lower-casing); the search stops at the first NUL but every byte is kept.
class MaskList {
public:
    MaskList();
    explicit MaskList(const RuleList& entries);
    MaskList(MaskList&&) noexcept;
    MaskList& operator=(MaskList&&) noexcept;
    ~MaskList();

    bool empty() const noexcept { return entries_.empty(); }

    // Masks data[0, len) in place; its length never changes. mark is '*' or ' '.
    void Mask(char* data, size_t len, char mark) const noexcept;

private:
    void Choose(const uint64_t* seen, uint64_t* chosen) const noexcept;
    void MaskInOrder(char* data, size_t n, char mark, const uint64_t* seen,
                     bool mark_in_patterns) const noexcept;
    void MaskOneByOne(char* data, size_t n, char mark, const uint64_t* seen) const noexcept;

    std::vector<std::string> entries_;
    std::vector<std::string> utf8_;  // empty: no UTF-8 form
    std::vector<int32_t> stored_pattern_;
    std::vector<int32_t> utf8_pattern_;
    uint64_t pattern_bytes_[4] = {};  // bytes that occur in some pattern
    std::unique_ptr<detail::Automaton> automaton_;
};

// Every keyword list of the body filters, compiled.
struct KeywordIndex {
    KeywordPair postOrdinary;  // postkeycex / postkeybex, on the unescaped text
    KeywordPair postSmart;     // postkeyc / postkeyb, on the stripped text
    KeywordPair getCheck;      // getkeyc / getkeyb, on the stripped window
    MaskList getKeyd;          // GET masking
};

// Once per process at configuration load. May throw std::bad_alloc.
KeywordIndex BuildKeywordIndex(const Config& cfg);

}  // namespace kestoval
