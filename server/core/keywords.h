// Keyword matching of the body filters: the record / refuse lists and the
// masking list. Lists are compiled once at configuration load, a block list
// together with the record list that reads the same text, so a scan costs
// time linear in the text whatever the number of entries. The engine's parts
// live in core/keywords/: the smart strip, the entries' forms, the automaton,
// the prefilter and its vector body, and the processor's features.
//
// Construction (BuildKeywordIndex, the constructors) may throw std::bad_alloc;
// the caller catches it. The scans are noexcept, never allocate (Scan only
// grows the caller's vector) and are safe to call from many threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/keywords/cpu_features.h"
#include "core/keywords/entry_forms.h"
#include "core/keywords/normalize.h"
#include "core/text.h"

namespace kestoval {

namespace detail {
class Automaton;
class Matcher;
}  // namespace detail

// A block list and a record list that read the same text, compiled together
// so that one pass over the text answers both.
class KeywordPair {
public:
    KeywordPair();
    // The lists as written in their files (a list already lowered is its own
    // written form); forms: what the scans do to their text first; cpu: the
    // vector code the scans may use (tests pass none to run the plain code).
    KeywordPair(const RuleList& block, const RuleList& record, EntryForms forms = EntryForms::kAsText,
                const CpuFeatures& cpu = HostCpu());
    KeywordPair(KeywordPair&&) noexcept;
    KeywordPair& operator=(KeywordPair&&) noexcept;
    ~KeywordPair();

    bool block_empty() const noexcept { return block_.empty(); }
    // An entry as stored: ASCII lower-cased, not stripped.
    bool record_empty() const noexcept { return record_.empty(); }
    const std::string& block_entry(int i) const noexcept { return block_[static_cast<size_t>(i)]; }
    const std::string& record_entry(int i) const noexcept { return record_[static_cast<size_t>(i)]; }

    // The number of a record entry's keyword: entries of equal text share
    // one, so a body writes each keyword once. Numbers stay below the list's
    // size, plus the other pair's where NumberRecordsAfter joined the two.
    uint16_t record_key(int i) const noexcept { return record_keys_[static_cast<size_t>(i)]; }
    // Numbers this pair's record keywords after those of first (which reads
    // the same body), an entry of equal text taking first's number.
    void NumberRecordsAfter(const KeywordPair& first);

    // Block first: the index of the first block entry in list order that hits
    // (only when use_block), else -1 after appending the index of every record
    // entry that hits, in list order (only when use_record). The text must be
    // ASCII lower-cased; every byte of it is searched. Its first carried bytes
    // are the end of the text scanned before: only an occurrence that reaches
    // past them hits, so none is found twice.
    int Scan(std::string_view lowered_text, bool use_block, bool use_record, std::vector<int>& records,
             size_t carried = 0) const noexcept;

    // Bytes of the longest form that a scan looks for; a scan that goes on in
    // the next text carries one byte less than this.
    size_t longest() const noexcept { return longest_; }

private:
    std::vector<std::string> block_;
    std::vector<std::string> record_;
    std::vector<uint16_t> record_keys_;
    size_t record_key_end_ = 0;
    std::unique_ptr<detail::Matcher> matcher_;
    size_t longest_ = 0;
};

// The ordinary and the smart pair of the POST filter, for a text that both
// test: S, the smart strip of the lowered text U, keeps every letter, digit
// and byte from 0x80 except the letters of an "&nbsp;" unit. So an ordinary
// form made of kept bytes only, and no part of "nbsp", that occurs in U
// occurs in S too: such forms are searched in S together with the smart
// lists, and where one is found there it is looked for in U, since in S it
// may span a dropped byte. Only the other ordinary forms need a pass over U.
class CombinedPairs {
public:
    CombinedPairs();
    // The lists as written in their files, as the two pairs take them.
    CombinedPairs(const RuleList& ordinary_block, const RuleList& ordinary_record, const RuleList& smart_block,
                  const RuleList& smart_record, const CpuFeatures& cpu = HostCpu());
    CombinedPairs(CombinedPairs&&) noexcept;
    CombinedPairs& operator=(CombinedPairs&&) noexcept;
    ~CombinedPairs();

    // Built from lists; a default one answers nothing.
    bool built() const noexcept { return stripped_longest_ > 0 || lowered_ != nullptr; }

    // What the ordinary pair's Scan of U and then, unless that refused, the
    // smart pair's Scan of S answer, in entries of those pairs: records gets
    // the ordinary record entries that hit, then the smart ones.
    struct Hits {
        int ordinary_block = -1;
        int smart_block = -1;
        size_t ordinary_records = 0;  // how many of the records appended are ordinary ones
    };
    Hits Scan(std::string_view lowered, size_t lowered_carried, std::string_view stripped, size_t stripped_carried,
              bool use_block, bool use_record, std::vector<int>& records) const noexcept;

    // Bytes of the longest form searched in S: S's carry follows from it.
    size_t stripped_longest() const noexcept { return stripped_longest_; }

private:
    // Lists of the matcher of S; the matcher of U holds the first two only.
    static constexpr uint32_t kOrdinaryBlock = 0, kOrdinaryRecord = 1, kSmartBlock = 2, kSmartRecord = 3;

    std::unique_ptr<detail::Matcher> stripped_;
    std::unique_ptr<detail::Matcher> lowered_;
    size_t stripped_longest_ = 0;
};

// The masking list of GET responses. Each entry, in list order and on the text
// as the entries before it left it, replaces every occurrence (left to right,
// no overlap) of its stored form, or when that form does not occur, of its
// UTF-8 form, with as many marks as the form has bytes. ASCII letters match in
// either case, as the checks match; every byte is searched, NUL included.
class MaskList {
public:
    MaskList();
    // The list as written in its file.
    explicit MaskList(const RuleList& entries);
    MaskList(MaskList&&) noexcept;
    MaskList& operator=(MaskList&&) noexcept;
    ~MaskList();

    bool empty() const noexcept { return entries_.empty(); }
    // Bytes of the longest form of an entry.
    size_t longest() const noexcept { return longest_; }

    // Masks data[0, len) in place; its length never changes. mark is '*' or ' '.
    void Mask(char* data, size_t len, char mark) const noexcept;

private:
    void Choose(const uint64_t* seen, uint64_t* chosen) const noexcept;
    void MaskInOrder(char* data, size_t n, char mark, const uint64_t* seen,
                     bool mark_in_patterns) const noexcept;
    void MaskOneByOne(char* data, size_t n, char mark, const uint64_t* seen) const noexcept;

    std::vector<std::string> entries_;  // as stored
    std::vector<std::string> utf8_;     // empty: no UTF-8 form
    std::vector<int32_t> stored_pattern_;
    std::vector<int32_t> utf8_pattern_;
    uint64_t pattern_bytes_[4] = {};  // bytes that occur in some pattern
    size_t longest_ = 0;
    std::unique_ptr<detail::Automaton> automaton_;
};

// Every keyword list of the body filters, compiled.
struct KeywordIndex {
    KeywordPair postOrdinary;  // postkeycex / postkeybex, on the unescaped text
    KeywordPair postSmart;     // postkeyc / postkeyb, on the stripped text
    CombinedPairs postCombined;  // both of them, when both hold entries
    KeywordPair getCheck;      // getkeyc / getkeyb, on the stripped window
    MaskList getKeyd;          // GET masking
};

// Once per process at configuration load, from the lists as written. May
// throw std::bad_alloc.
KeywordIndex BuildKeywordIndex(const Config& cfg);

}  // namespace kestoval
