/*
 * Checks that Automaton reports every pattern occurrence at the byte index where it ends, by
 * comparing it with a brute-force std::string::find search. Plain builds the expected sorted (end
 * index, pattern index) pairs. Reported drives Run or RunInterleaved and turns each reported state
 * into the same pairs. The second test runs both functions on random texts with 5 or 3000
 * patterns.
 */
#include "core/keywords/automaton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using kestoval::detail::Automaton;

// Every (end, pattern) occurrence, found by the plain search.
std::vector<std::pair<size_t, int32_t>> Plain(const std::vector<std::string>& patterns, const std::string& t) {
    std::vector<std::pair<size_t, int32_t>> out;
    // Searching again from at + 1, not from past the match, keeps overlapping occurrences: "aa" in
    // "aaaaa" starts at 0, 1, 2 and 3, and so ends at 1, 2, 3 and 4.
    for (size_t p = 0; p < patterns.size(); ++p)
        for (size_t at = t.find(patterns[p]); at != std::string::npos; at = t.find(patterns[p], at + 1))
            out.emplace_back(at + patterns[p].size() - 1, static_cast<int32_t>(p));
    std::sort(out.begin(), out.end());
    return out;
}

// RunFn wraps Run or RunInterleaved; it gets the bytes, the length and a callback of (state, end
// index).
template <class RunFn>
std::vector<std::pair<size_t, int32_t>> Reported(const Automaton& ac, const std::string& t, RunFn run) {
    std::vector<std::pair<size_t, int32_t>> out;
    run(reinterpret_cast<const unsigned char*>(t.data()), t.size(), [&](uint32_t s, size_t i) {
        // Walks every terminal chained from state s until kNone and maps each one to its pattern
        // index through Pattern.
        for (int32_t x = ac.FirstTerminal(s); x != Automaton::kNone; x = ac.NextTerminal(x))
            out.emplace_back(i, ac.Pattern(x));
        return false;
    });
    // Sorting comes before std::unique because unique only drops neighbouring duplicates.
    std::sort(out.begin(), out.end());
    // Stretches of the interleaved run may report an occurrence twice.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

TEST(Automaton, ReportsEveryOccurrenceWhereItEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> patterns;
        std::string text;
    } cases[] = {
        {"nested and overlapping", {"he", "she", "his", "hers"}, "ushers and his shes"},
        {"repeats", {"aa", "aaa"}, "aaaaa"},
        {"high bytes", {"\xd6\xd0\xb9\xfa", "\xb9\xfa"}, "x\xd6\xd0\xb9\xfa\xb9\xfa"},
        {"none", {"zz"}, "abc"},
    };
    for (const Case& c : cases) {
        const Automaton ac(c.patterns);
        EXPECT_EQ(Reported(ac, c.text, [&](auto t, size_t n, auto on) { ac.Run(t, n, on); }), Plain(c.patterns, c.text))
            << c.name;
        // Pattern ids follow the order of the input vector, so id p must have the byte length of
        // patterns[p].
        for (size_t p = 0; p < c.patterns.size(); ++p) EXPECT_EQ(ac.Length(static_cast<int32_t>(p)), c.patterns[p].size());
    }
}

TEST(Automaton, InterleavedRunFindsWhatThePlainRunFinds) {
    // Long texts, cut into stretches, with many patterns so that deep states
    // lie beyond the full rows.
    std::mt19937 rng(7);
    const auto word = [&](size_t len) {
        std::string w;
        while (w.size() < len) w += static_cast<char>("abcd\xd6\xd0"[rng() % 6]);
        return w;
    };
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> patterns;
        const size_t count = round < 10 ? 5 : 3000;
        while (patterns.size() < count) {
            std::string w = word(2 + rng() % 30);
            // Repeated words are skipped because Plain would report a repeated word under both of
            // its indexes.
            if (std::find(patterns.begin(), patterns.end(), w) == patterns.end()) patterns.push_back(w);
        }
        const Automaton ac(patterns);
        const std::string text = word(5000 + rng() % 5000);
        // The plain run is checked against the brute force first and then serves as the
        // expectation for the interleaved run.
        const auto plain = Reported(ac, text, [&](auto t, size_t n, auto on) { ac.Run(t, n, on); });
        EXPECT_EQ(plain, Plain(patterns, text)) << "round " << round;
        EXPECT_EQ(Reported(ac, text, [&](auto t, size_t n, auto on) { ac.RunInterleaved(t, n, on); }), plain)
            << "round " << round;
    }
}

}  // namespace
