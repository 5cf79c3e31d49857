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

constexpr size_t kWords = 128;  // room for 8192 patterns

// The vector bodies this processor runs: AVX2, and AVX-512 where it has it.
std::vector<kestoval::CpuFeatures> Bodies() {
    kestoval::CpuFeatures avx2 = kestoval::HostCpu();
    avx2.avx512_bitalg = false;
    std::vector<kestoval::CpuFeatures> bodies{avx2};
    if (kestoval::HostCpu().avx512_bitalg) bodies.push_back(kestoval::HostCpu());
    return bodies;
}

std::vector<uint64_t> Occurring(const Automaton& ac, const std::string& t, size_t from = 0) {
    std::vector<uint64_t> seen(kWords, 0);
    ac.Occurring(reinterpret_cast<const unsigned char*>(t.data()), t.size(), from, seen.data());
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
    for (int round = 0; round < 600; ++round) {
        std::vector<std::string> patterns;
        while (patterns.size() < 1 + rng() % 40) {
            std::string p = text_of(1 + rng() % 6);
            if (p.size() >= 2 && std::find(patterns.begin(), patterns.end(), p) == patterns.end())
                patterns.push_back(p);
        }
        const Automaton ac(patterns);
        const Prefilter pf(patterns, Bodies()[static_cast<size_t>(round) % Bodies().size()]);
        const std::string text = text_of(rng() % (round < 400 ? 40 : 3000));
        std::vector<uint64_t> seen(kWords, 0);
        if (!pf.Find(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0, seen.data())) continue;
        ASSERT_EQ(seen, Occurring(ac, text)) << "round " << round;
        ++compared;
    }
    EXPECT_GT(compared, 400);  // most texts are not crowded
}

TEST(Prefilter, FindsAnOccurrenceWhereverItStarts) {
    if (!kestoval::HostCpu().avx2) GTEST_SKIP() << "no AVX2 here";
    // The AVX-512 body hashes only even positions, 16 a step, reading 4 bytes
    // past them; the AVX2 one steps by 8 and reads 8 past: each pattern at
    // every start, odd and even, first and last bytes, in texts of every
    // length around those edges, just before and just past the carried bytes.
    struct Case {
        const char* name;
        std::vector<std::string> patterns;
    };
    const Case cases[] = {
        {"four bytes", {"abcd"}},
        {"five and six bytes", {"abcde", "uvwxyz"}},
        {"two Chinese characters", {kZhongGbk + kGuoGbk, kZhongUtf8 + kGuoUtf8}},
        {"short beside long", {"ab", "xyz", "abcd", "pqrstu"}},
        {"a repeated window", {"aaaaa", "aaaa"}},
    };
    for (const kestoval::CpuFeatures& cpu : Bodies()) {
        for (const Case& c : cases) {
            const Automaton ac(c.patterns);
            const Prefilter pf(c.patterns, cpu);
            for (const char filler : {'.', '\0'}) {
                for (size_t n = 2; n <= 80; ++n) {
                    for (const std::string& p : c.patterns) {
                        for (size_t at = 0; at + p.size() <= n; ++at) {
                            std::string text(n, filler);
                            text.replace(at, p.size(), p);
                            for (const size_t from : {size_t{0}, at + p.size() - 1, at + p.size()}) {
                                std::vector<uint64_t> seen(kWords, 0);
                                ASSERT_TRUE(pf.Find(reinterpret_cast<const unsigned char*>(text.data()), n, from,
                                                    seen.data()));
                                ASSERT_EQ(seen, Occurring(ac, text, from))
                                    << c.name << ": " << p.size() << " bytes at " << at << " of " << n << ", from "
                                    << from << (cpu.avx512_bitalg ? ", AVX-512" : ", AVX2");
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(Prefilter, FindsWhatTheAutomatonFindsWhateverTheTableSize) {
    if (!kestoval::HostCpu().avx2) GTEST_SKIP() << "no AVX2 here";
    // The AVX-512 body's table grows with the keys: a few patterns, a list
    // pair's worth, and two pairs' worth, each found among the others.
    std::mt19937 rng(5);
    for (const size_t count : {50, 3000, 4500}) {
        std::vector<std::string> patterns;
        while (patterns.size() < count) {
            std::string p(4 + rng() % 6, ' ');
            for (char& c : p) c = static_cast<char>('a' + rng() % 16);
            if (std::find(patterns.begin(), patterns.end(), p) == patterns.end()) patterns.push_back(p);
        }
        const Automaton ac(patterns);
        std::string text;
        while (text.size() < 8000) {
            text += rng() % 8 == 0 ? patterns[rng() % count] : std::string(1, static_cast<char>('a' + rng() % 26));
        }
        for (const kestoval::CpuFeatures& cpu : Bodies()) {
            const Prefilter pf(patterns, cpu);
            std::vector<uint64_t> seen(kWords, 0);
            ASSERT_TRUE(pf.Find(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0, seen.data()));
            EXPECT_EQ(seen, Occurring(ac, text)) << count << " patterns" << (cpu.avx512_bitalg ? ", AVX-512" : ", AVX2");
        }
    }
}

TEST(Prefilter, GivesUpOnCrowdedTexts) {
    if (!kestoval::HostCpu().avx2) GTEST_SKIP() << "no AVX2 here";
    // A thousand patterns keyed by the one window that the text repeats.
    std::vector<std::string> patterns;
    for (int i = 0; i < 1000; ++i) patterns.push_back("<%<%" + std::to_string(i));
    std::string text;
    while (text.size() < 8000) text += "<%";
    // An ordinary text with the same patterns passes.
    std::string plain(8000, 'x');
    plain.replace(4000, 6, "<%<%12");
    for (const kestoval::CpuFeatures& cpu : Bodies()) {
        const Prefilter pf(patterns, cpu);
        std::vector<uint64_t> seen(kWords, 0);
        EXPECT_FALSE(pf.Find(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0, seen.data()));
        std::fill(seen.begin(), seen.end(), 0);
        EXPECT_TRUE(pf.Find(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), 0, seen.data()));
        EXPECT_EQ(seen, Occurring(Automaton(patterns), plain));
    }
}

}  // namespace
