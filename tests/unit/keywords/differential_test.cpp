// The compiled lists against the plain per-entry code, on generated lists
// and texts.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/keywords.h"
#include "keyword_list.h"
#include "keyword_reference.h"
#include "samples.h"

namespace {

using namespace kestoval::test;
using kestoval::EntryForms;
using kestoval::KeywordList;
using kestoval::KeywordPair;
using kestoval::MaskList;
using kestoval::RuleList;
namespace ref = kestoval::reference;

class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    // Draws uniformly from 0 to n - 1, so n must be at least 1.
    size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

    // Bytes that make entries overlap, nest, hold the marks and mix encodings.
    std::string Piece() {
        static const char* const kAscii[] = {"a", "b", "c", "ab", "*", "-", "&", "1", "x"};
        // Second bytes that are letters of either case, or punctuation.
        static const std::string kCjk[] = {kZhongGbk, kGuoGbk, "\xb7\xa8", "\x81" "a", "\xc2\xd6",
                                           "\xe9\x54", "\x81" "A", "\xe9\x5f"};
        // Half the draws give an ASCII piece, one in six a two-byte piece, one in six a single
        // high byte or a blank, and the rest "c" or the byte 0xff.
        switch (Below(6)) {
            case 0:
            case 1:
            case 2: return kAscii[Below(std::size(kAscii))];
            case 3: return kCjk[Below(std::size(kCjk))];
            case 4: return Below(2) ? std::string(1, static_cast<char>(0x80 + Below(128))) : " ";
            default: return Below(3) ? "c" : "\xff";
        }
    }

    RuleList Entries(size_t count, size_t max_pieces) {
        RuleList entries;
        while (entries.size() < count) {
            std::string e;
            if (!entries.empty() && Below(4) == 0) {
                // A prefix, suffix or middle of an earlier entry.
                const std::string& other = entries[Below(entries.size())];
                const size_t from = Below(other.size());
                // substr clamps a length that runs past the end, so a cut near the end of an entry
                // gives a suffix.
                e = other.substr(from, 2 + Below(other.size()));
            } else {
                const size_t pieces = 1 + Below(max_pieces);
                for (size_t i = 0; i < pieces; ++i) e += Piece();
            }
            // Entries outside 2 to 32 bytes are thrown away and the loop draws again, so the list
            // always ends up with exactly count entries.
            if (e.size() >= 2 && e.size() <= 32) entries.push_back(e);
        }
        // In about one list in ten, a one-byte entry lands at a random place; the list readers
        // treat a short entry as the end of the list.
        if (Below(10) == 0) entries.insert(entries.begin() + Below(entries.size()), "z");
        return entries;
    }

    std::string Text(const ref::List& list, size_t pieces) {
        static const char* const kNoise[] = {"&nbsp;", "&nbs", " ", "A", "B", "*", "\t", "%", "&"};
        std::string t;
        for (size_t i = 0; i < pieces; ++i) {
            // With k in 0 to 19: 0 to 3 copy an entry's stored form, 4 and 5 its UTF-8 form when
            // it has one, 6 a tail of a form, 7 to 9 noise, 10 a NUL one time in eight, and
            // anything else a random piece.
            const size_t k = Below(20);
            if (k < 7 && !list.stored.empty()) {
                const size_t e = Below(list.stored.size());
                const std::string& form =
                    k < 4 || list.utf8[e].empty() ? list.stored[e] : list.utf8[e];
                t += k == 6 ? form.substr(Below(form.size())) : form;
            } else if (k < 10) {
                t += kNoise[Below(std::size(kNoise))];
            } else if (k == 10 && Below(8) == 0) {
                t += '\0';
            } else {
                t += Piece();
            }
        }
        return t;
    }

private:
    std::mt19937 rng_;
};

// One size of round: entry count, most pieces per entry, pieces of text, and how many rounds to
// run.
struct Shape {
    size_t entries;
    size_t entry_pieces;
    size_t text_pieces;
    int rounds;
};

TEST(KeywordDifferential, MatchesThePlainPerEntryCode) {
    // Small lists make overlaps common, large ones reach the deep states, long
    // texts are scanned in several stretches at once.
    const Shape shapes[] = {{3, 2, 12, 600},  {12, 3, 40, 400},     {120, 5, 200, 60},
                            {1200, 12, 400, 8}, {40, 4, 1500, 30}, {1200, 12, 2500, 4}};
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        // Odd seeds on the plain code, the last on the prefilter's AVX2 body.
        kestoval::CpuFeatures cpu = seed % 2 == 1 ? kestoval::CpuFeatures{} : kestoval::HostCpu();
        // Seed 2 keeps every feature of the host, and seed 4 keeps the same set minus
        // avx512_bitalg.
        if (seed == 4) cpu.avx512_bitalg = false;
        Generator gen(seed);
        for (const Shape& shape : shapes) {
            for (int round = 0; round < shape.rounds; ++round) {
                RuleList entries = gen.Entries(shape.entries, shape.entry_pieces);
                // The record list of the pair shares some entries with the block list.
                RuleList records = gen.Entries(shape.entries, shape.entry_pieces);
                // Every one to four positions, a record is replaced by a randomly chosen block
                // entry.
                for (size_t k = 0; k < records.size(); k += 1 + gen.Below(4))
                    records[k] = entries[gen.Below(entries.size())];
                // In half the rounds both lists are ASCII-lowered, as the loader would store them,
                // and in the rest upper-case entries stay as they are.
                if (gen.Below(2)) {
                    for (RuleList* l : {&entries, &records})
                        for (std::string& e : *l) kestoval::AsciiLower(e.data(), e.size());
                }
                const ref::List plain = ref::ReadList(entries);
                const ref::List plain_records = ref::ReadList(records);
                const ref::List smart = ref::ReadList(entries, true);
                const ref::List smart_records = ref::ReadList(records, true);
                const KeywordList list(entries, cpu);
                const KeywordPair pair(entries, records, EntryForms::kAsText, cpu);
                const KeywordList smart_list(entries, cpu, EntryForms::kSmart);
                const KeywordPair smart_pair(entries, records, EntryForms::kSmart, cpu);
                const MaskList mask(entries);
                // Merges the block and record forms, so the generated text holds pieces of entries
                // from either list.
                ref::List both = plain;
                both.stored.insert(both.stored.end(), plain_records.stored.begin(), plain_records.stored.end());
                both.utf8.insert(both.utf8.end(), plain_records.utf8.begin(), plain_records.utf8.end());
                const std::string text = gen.Text(both, shape.text_pieces);
                const std::string where = "seed " + std::to_string(seed) + " list " +
                                          std::to_string(shape.entries) + " round " +
                                          std::to_string(round);

                std::string lowered = text;
                kestoval::AsciiLower(lowered.data(), lowered.size());
                // The strip only ever drops bytes, so a buffer the size of the input is enough; it
                // is then shrunk to the length returned.
                std::string stripped(lowered.size(), '\0');
                stripped.resize(kestoval::SmartTextStrip(lowered.data(), lowered.size(), stripped.data(), cpu));
                {
                    std::vector<char> out(text.size() + 1);
                    out.resize(ref::SmartTextStrip(lowered, out.data()));
                    // The compiled strip must match the reference strip before the smart lists are
                    // judged on its output.
                    ASSERT_EQ(stripped, std::string(out.begin(), out.end())) << where;
                }
                // The ordinary lists read the lowered text, the smart ones the stripped text.
                const struct {
                    const std::string* text;
                    const KeywordList* list;
                    const KeywordPair* pair;
                    const ref::List* plain;
                    const ref::List* plain_records;
                } reads[] = {{&lowered, &list, &pair, &plain, &plain_records},
                             {&stripped, &smart_list, &smart_pair, &smart, &smart_records}};
                for (const auto& r : reads) {
                    const std::string* t = r.text;
                    const int first = ref::FirstHit(*r.plain, *t);
                    ASSERT_EQ(r.list->FirstHit(*t), first) << where;
                    std::vector<int> all;
                    r.list->AllHits(*t, all);
                    ASSERT_EQ(all, ref::AllHits(*r.plain, *t)) << where;
                    // The pair: block decided first, records only when nothing blocked.
                    for (const bool use_block : {true, false}) {
                        for (const bool use_record : {true, false}) {
                            // Expected pair result: the first block hit, or -1 when blocking is
                            // off; records are expected only when nothing blocked and recording is
                            // on.
                            const int want_block = use_block ? first : -1;
                            const std::vector<int> want_records =
                                want_block < 0 && use_record ? ref::AllHits(*r.plain_records, *t)
                                                             : std::vector<int>{};
                            std::vector<int> got_records;
                            ASSERT_EQ(r.pair->Scan(*t, use_block, use_record, got_records), want_block)
                                << where << " block " << use_block << " record " << use_record;
                            ASSERT_EQ(got_records, want_records)
                                << where << " block " << use_block << " record " << use_record;
                        }
                    }
                }
                // Masking runs on the original text rather than the lowered copy, with ref::Mask
                // over the plain list as the expectation.
                for (char mark : {'*', ' '}) {
                    std::string got = text;
                    mask.Mask(got.data(), got.size(), mark);
                    std::string want = text;
                    ref::Mask(plain, want.data(), want.size(), mark);
                    ASSERT_EQ(got, want) << where << " mark '" << mark << "'";
                }
            }
        }
    }
}

}  // namespace
