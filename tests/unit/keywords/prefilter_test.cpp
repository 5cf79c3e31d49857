#include "core/keywords/prefilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/keywords/automaton.h"
#include "core/keywords/cpu_features.h"
#include "samples.h"

namespace {

using namespace kestoval::test;
using kestoval::detail::Automaton;
using kestoval::detail::Prefilter;

constexpr size_t kWords = 64;  // room for 4096 patterns

std::vector<uint64_t> Occurring(const Automaton& ac, const std::string& t) {
    std::vector<uint64_t> seen(kWords, 0);
    ac.Occurring(reinterpret_cast<const unsigned char*>(t.data()), t.size(), 0, seen.data());
    return seen;
}

TEST(Prefilter, FindsWhatTheAutomatonFinds) {
    if (!kestoval::HostCpu().avx2) GTEST_SKIP() << "no AVX2 here";
    // Short and long patterns in both encodings, at every place of texts of
    // every length around the vector body's steps and blocks.
    std::mt19937 rng(11);
    const std::string pieces[] = {"a", "b", "q", kZhongGbk, kZhongUtf8, kGuoUtf8, "<%"};
    const auto text_of = [&](size_t pieces_count) {
        std::string w;
        for (size_t i = 0; i < pieces_count; ++i) w += pieces[rng() % std::size(pieces)];
        return w;
    };
    int compared = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> patterns;
        while (patterns.size() < 1 + rng() % 40) {
            std::string p = text_of(1 + rng() % 6);
            if (p.size() >= 2 && std::find(patterns.begin(), patterns.end(), p) == patterns.end())
                patterns.push_back(p);
        }
        const Automaton ac(patterns);
        const Prefilter pf(patterns);
        const std::string text = text_of(rng() % (round < 200 ? 40 : 3000));
        std::vector<uint64_t> seen(kWords, 0);
        if (!pf.Find(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0, seen.data())) continue;
        ASSERT_EQ(seen, Occurring(ac, text)) << "round " << round;
        ++compared;
    }
    EXPECT_GT(compared, 200);  // most texts are not crowded
}

TEST(Prefilter, GivesUpOnCrowdedTexts) {
    if (!kestoval::HostCpu().avx2) GTEST_SKIP() << "no AVX2 here";
    // A thousand patterns keyed by the one window that the text repeats.
    std::vector<std::string> patterns;
    for (int i = 0; i < 1000; ++i) patterns.push_back("<%<%" + std::to_string(i));
    const Prefilter pf(patterns);
    std::string text;
    while (text.size() < 8000) text += "<%";
    std::vector<uint64_t> seen(kWords, 0);
    EXPECT_FALSE(pf.Find(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0, seen.data()));
    // An ordinary text with the same patterns passes.
    std::string plain(8000, 'x');
    plain.replace(4000, 6, "<%<%12");
    std::fill(seen.begin(), seen.end(), 0);
    EXPECT_TRUE(pf.Find(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), 0, seen.data()));
    EXPECT_EQ(seen, Occurring(Automaton(patterns), plain));
}

}  // namespace
