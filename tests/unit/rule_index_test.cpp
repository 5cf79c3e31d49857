/*
 * Tests RuleIndex against Walk, a plain linear reading of the same list. First must return the
 * same entry number as Walk, and Any must say whether one exists. Fixed cases cover order, case
 * folding, '?', GBK bytes, short entries and the cap. A seeded Generator then builds random lists
 * and subjects from a small byte alphabet, and every verdict is compared over 400 seeds.
 */
#include "core/rule_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/rules.h"

namespace kestoval {
namespace {

// What the index stands for: every entry in order, up to the cap and the
// first entry shorter than two bytes.
int Walk(const RuleList& list, size_t cap, std::string_view subject) {
    // Bounded by both the list size and the cap, so a cap larger than the list reads the whole
    // list.
    for (size_t i = 0; i < std::min(list.size(), cap); ++i) {
        // An entry of zero or one byte stops the walk, so no later entry is tried, not even a "*".
        if (list[i].size() < 2) break;
        if (RuleMatch(subject, list[i])) return static_cast<int>(i);
    }
    return -1;
}

// Escapes any byte outside 0x20–0x7e as \x plus two hex digits, so failure messages stay readable.
// For example 0xd6 gives c >> 4 = 13 → 'd' and c & 15 = 6 → '6', which prints as "\xd6".
std::string Printable(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
        }
    }
    return out;
}

// The cap of 1000 is above every table list's size, so only list order and the matcher decide.
TEST(RuleIndex, FirstMatchInListOrder) {
    struct Case {
        const char* name;
        RuleList list;
        std::string subject;
        int first;
    } cases[] = {
        {"plain entry, any case", {"www.a.test", "WWW.B.TEST"}, "www.B.test", 1},
        {"wildcard before the plain entry it shadows", {"x.test", "*.b.test", "www.b.test"}, "www.b.test", 1},
        {"plain entry before a wildcard", {"www.b.test", "*.b.test"}, "WWW.b.test", 0},
        {"prefix, suffix and floating entries", {"*/admin/*", "10.0.*", "*.bak"}, "/srv/x.BAK", 2},
        {"the earlier of two candidates", {"*.php", "/up/*", "*up*"}, "/up/a.php", 0},
        {"a literal that recurs tests its entry once", {"*ab*x"}, "abababababx", 0},
        {"literal found, entry does not match", {"*ab*x"}, "ababab", -1},
        {"entries without literals", {"a?", "**", "??"}, "xy", 1},
        {"'?' stands for one byte only", {"a?c"}, "abbc", -1},
        {"'?' in the run at an end", {"*a?c"}, "xxABC", 0},
        {"GBK bytes compare as they are", {"*\xd6\xd0*"}, "x\xd6\xd0y", 0},
        {"a short entry ends the list", {"a.test", "b", "*"}, "zzz", -1},
        {"an empty entry ends the list", {"", "*"}, "", -1},
        {"a plain entry longer than the subject", {"abcdef"}, "abc", -1},
        {"duplicate plain entries name the first", {"*.x", "dup.y", "dup.y"}, "DUP.y", 1},
    };
    for (const Case& c : cases) {
        const RuleIndex index(c.list, 1000);
        EXPECT_EQ(index.First(c.subject), c.first) << c.name;
        EXPECT_EQ(index.Any(c.subject), c.first >= 0) << c.name;
        // Also checks each expected value against Walk, so the table itself cannot drift from what
        // the walk means.
        ASSERT_EQ(Walk(c.list, 1000, c.subject), c.first) << c.name << " (the walk)";
    }
}

TEST(RuleIndex, ReadsNoFurtherThanItsCap) {
    RuleList list;
    for (int i = 0; i < 1001; ++i) list.push_back("10.1." + std::to_string(i) + ".*");
    list.push_back("10.1.5.9");
    const RuleIndex index(list, 1000);
    EXPECT_EQ(index.size(), 1000u);
    EXPECT_EQ(index.First("10.1.999.1"), 999);
    EXPECT_EQ(index.First("10.1.1000.1"), -1);
    EXPECT_EQ(index.First("10.1.5.9"), 5);
}

// Random lists against random subjects: bytes from a small alphabet (case,
// GBK and the wildcard bytes among them) so that entries and subjects meet.
class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    std::string Subject() {
        std::string s;
        // One subject in six is long (200 to 999 bytes); the rest are 0 to 23 bytes.
        const size_t n = Pick(6) == 0 ? 200 + Pick(800) : Pick(24);
        for (size_t i = 0; i < n; ++i) s += Byte();
        return s;
    }

    // Mostly an entry cut from a subject and changed: wildcards put in, case
    // flipped; else random bytes, a plain subject, or a short entry.
    std::string Entry(const std::vector<std::string>& subjects) {
        // Out of 40: kind 0 gives a short entry of 0 or 1 'a' bytes; 1–4 give random bytes from
        // "ab*?."; 5–9 give a whole subject; the rest give an altered cut of a subject.
        const size_t kind = Pick(40);
        if (kind == 0) return std::string(Pick(2), 'a');  // ends the list
        if (kind < 5) {
            std::string e;
            for (size_t n = 2 + Pick(10); n > 0; --n) e += "ab*?."[Pick(5)];
            return e;
        }
        if (kind < 10) return subjects[Pick(subjects.size())];
        std::string e = subjects[Pick(subjects.size())];
        // A long subject is cut to a 20-byte window about half the time, so the entry holds a
        // literal that can still be found.
        if (e.size() > 40 && Pick(2) == 0) e = e.substr(Pick(e.size() - 20), 20);
        for (char& c : e) {
            const size_t r = Pick(20);
            if (r == 0) c = '?';
            // Subtracting 32 turns an ASCII lower-case letter into upper case, which tests
            // folding.
            if (r == 1 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        }
        for (size_t stars = Pick(4); stars > 0; --stars) {
            const size_t at = Pick(e.size() + 1);
            // Each '*' replaces 0 to 3 bytes at a random place; the min keeps the cut inside the
            // string.
            const size_t cut = std::min(e.size() - at, Pick(4));
            e.replace(at, cut, "*");
        }
        // A one-byte or empty result gets a "*" so that only kind 0 produces list-ending entries.
        return e.size() < 2 ? e + "*" : e;
    }

    // When n is 0 this returns 0 instead of taking a modulo by zero.
    size_t Pick(size_t n) { return n == 0 ? 0 : rng_() % n; }

private:
    // The alphabet includes '*' and '?', so subjects carry wildcard bytes as plain literals, plus
    // GBK bytes and case pairs.
    char Byte() {
        static const char kBytes[] = {'a', 'b', 'c', 'A', 'B', '.', '/', '1', '\xd6', '\xd0', '*', '?'};
        return kBytes[Pick(sizeof kBytes)];
    }

    std::mt19937 rng_;
};

TEST(RuleIndex, SameVerdictsAsTheWalk) {
    size_t matched = 0;
    // Seeds 1 to 400 make each run repeatable; failure messages print the seed.
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        Generator gen(seed);
        std::vector<std::string> subjects;
        for (int i = 0; i < 40; ++i) subjects.push_back(gen.Subject());
        subjects.push_back("");
        RuleList list;
        // Every tenth seed allows up to 299 entries; the others allow up to 29.
        for (size_t n = gen.Pick(seed % 10 == 0 ? 300 : 30); n > 0; --n) list.push_back(gen.Entry(subjects));
        // Every third seed draws a cap from 0 to the list size, which covers an empty index and a
        // cap that cuts the list.
        const size_t cap = seed % 3 == 0 ? gen.Pick(list.size() + 1) : 1000;
        const RuleIndex index(list, cap);
        // Forty more subjects are drawn after the index is built, so entries were never cut from
        // them.
        for (int i = 0; i < 40; ++i) subjects.push_back(gen.Subject());
        for (const std::string& s : subjects) {
            const int want = Walk(list, cap, s);
            matched += want >= 0;
            ASSERT_EQ(index.First(s), want) << "seed " << seed << ", subject \"" << Printable(s) << '"';
            ASSERT_EQ(index.Any(s), want >= 0) << "seed " << seed << ", subject \"" << Printable(s) << '"';
        }
    }
    // The generator must make the lists meet their subjects, or this proves nothing.
    EXPECT_GT(matched, 2000u);
}

}  // namespace
}  // namespace kestoval
