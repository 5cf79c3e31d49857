// Generated GBK text and keyword lists shared by the benchmarks: common
// Chinese characters, Latin words, and lists shaped like real keyword files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kestoval::bench {

// A common Chinese character, in GBK.
inline std::string Hanzi(std::mt19937& rng) {
    std::uniform_int_distribution<int> lead(0xb0, 0xd7), trail(0xa1, 0xfe);
    return {static_cast<char>(lead(rng)), static_cast<char>(trail(rng))};
}

inline std::string AsciiWord(std::mt19937& rng, int min_len, int max_len) {
    std::uniform_int_distribution<int> len(min_len, max_len), letter('a', 'z');
    std::string w;
    for (int n = len(rng); n > 0; --n) w += static_cast<char>(letter(rng));
    return w;
}

// One keyword-list entry: mostly words of two to four characters, now and
// then a Latin word.
inline std::string KeywordEntry(std::mt19937& rng) {
    if (rng() % 5 == 0) return AsciiWord(rng, 4, 10);
    std::string w;
    for (int n = 2 + static_cast<int>(rng() % 3); n > 0; --n) w += Hanzi(rng);
    return w;
}

inline std::vector<std::string> KeywordFile(uint32_t seed, size_t entries) {
    std::mt19937 rng(seed);
    std::vector<std::string> list;
    while (list.size() < entries) list.push_back(KeywordEntry(rng));
    return list;
}

}  // namespace kestoval::bench
