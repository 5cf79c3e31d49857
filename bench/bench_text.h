// Generated GBK text and keyword lists shared by the benchmarks: common
// Chinese characters, Latin words, and lists shaped like real keyword files.
#pragma once

#include <algorithm>
#include <cctype>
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

// A form as a browser sends it: names, '+' for spaces, GBK text percent-encoded.
inline std::string FormBody(size_t size, uint32_t seed) {
    static const char kHex[] = "0123456789ABCDEF";
    std::mt19937 rng(seed);
    std::string body;
    while (body.size() < size) {
        body += (body.empty() ? "" : "&") + AsciiWord(rng, 3, 8) + "=";
        for (int words = 3 + static_cast<int>(rng() % 20); words > 0; --words) {
            if (rng() % 3 == 0) {
                body += AsciiWord(rng, 2, 9) + "+";
                continue;
            }
            for (int n = 1 + static_cast<int>(rng() % 12); n > 0; --n) {
                for (unsigned char c : Hanzi(rng)) {
                    body += '%';
                    body += kHex[c >> 4];
                    body += kHex[c & 15];
                }
            }
        }
    }
    // No escape cut in two at the end.
    body.resize(size);
    size_t cut = body.find('%', size - 2);
    if (cut != std::string::npos) std::fill(body.begin() + static_cast<std::ptrdiff_t>(cut), body.end(), 'x');
    return body;
}

inline std::string Unescaped(const std::string& form) {
    std::string out;
    for (size_t i = 0; i < form.size(); ++i) {
        if (form[i] == '%' && i + 2 < form.size()) {
            out += static_cast<char>(std::stoi(form.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += form[i];
        }
    }
    return out;
}

// The forms a keyword is looked for in: lowered, and lowered with every ASCII
// byte but letters and digits dropped (a superset of what the strip keeps).
inline std::vector<std::string> Searched(const std::vector<std::string>& texts) {
    std::vector<std::string> forms;
    for (std::string t : texts) {
        std::transform(t.begin(), t.end(), t.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
        std::string kept;
        for (char c : t) {
            unsigned char u = static_cast<unsigned char>(c);
            if (u >= 0x80 || std::isalnum(u)) kept += c;
        }
        forms.push_back(t);
        forms.push_back(kept);
    }
    return forms;
}

// A keyword list of which no entry occurs in the traffic. Whatever this misses
// (a UTF-8 form, say) shows as a refusal or a record before measuring.
inline std::string AbsentKeywords(uint32_t seed, const std::vector<std::string>& searched, size_t entries) {
    std::mt19937 rng(seed);
    std::string file;
    for (size_t n = 0; n < entries;) {
        std::string entry = KeywordEntry(rng);
        bool present = std::any_of(searched.begin(), searched.end(),
                                   [&](const std::string& t) { return t.find(entry) != std::string::npos; });
        if (present) continue;
        file += entry + "\n";
        ++n;
    }
    return file;
}

}  // namespace kestoval::bench
