/*
 * Checks the POST body filter. JudgePostBucket judges each read of a body in turn and carries what
 * it needs in PostBodyState and PostScanBuffers; JudgePostEnd settles the body after the last
 * read; ScanHits collects the recorded keywords and the one that blocked. The cases show size
 * refusals before trojan patterns and trojans before keywords, while record keywords are only
 * noted. Reference versions that see the whole body at once are compared with the streamed
 * verdict, however random bodies are cut into reads. Other tests cover which requests are judged,
 * the announced length and the client address rule.
 */
#include "core/post_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/pages.h"
#include "core/rules.h"
#include "core/text.h"
#include "keyword_list.h"
#include "keyword_reference.h"

namespace kestoval {
namespace {

const std::string kMuma = "\xC4\xBE\xC2\xED";                  // a GBK keyword
const std::string kMumaUtf8Escaped = "%E6%9C%A8%E9%A9%AC";  // its UTF-8 form, percent-encoded

// Defaults and the built-in trojan patterns, as a server without files has them.
Config Defaults() { return qivReadConfig("/nonexistent-kestoval-conf/"); }

// Both keyword switches are on; arrPostKeycEx and arrPostKeybEx are the ordinary block and record
// lists, arrPostKeyc and arrPostKeyb the smart ones, and the template turns a blocking keyword
// into "<p>keyword</p>".
Config KeywordConfig() {
    Config c = Defaults();
    c.nBlockPostKeyWord = 1;
    c.nChkPostKeyWord = 1;
    c.arrPostKeycEx = {"badword", "xyz", kMuma};
    c.arrPostKeyc = {"abc"};
    c.arrPostKeybEx = {"rec1", "rec2", "rec3"};
    c.arrPostKeyb = {"smartrec"};
    c.strPostShow = "<p>{!postkey!}</p>";
    return c;
}

// page is nullopt when the body passes; blocked stays empty when no keyword blocked.
struct Outcome {
    std::optional<std::string> page;
    std::vector<std::string> recorded;
    std::string blocked;
};

// JudgePostEnd runs only when the single read was not refused; hits hold pointers, so the texts
// are copied out before returning.
Outcome Judge(const Config& cfg, std::string_view body) {
    const KeywordIndex kw = BuildKeywordIndex(cfg);
    PostBodyState state;
    PostScanBuffers buf;
    ScanHits hits;
    Outcome out;
    out.page = JudgePostBucket(cfg, kw, body, state, buf, hits);
    if (!out.page) out.page = JudgePostEnd(cfg, kw, state, buf, hits);
    for (const std::string* r : hits.recorded) out.recorded.push_back(*r);
    if (hits.blocked != nullptr) out.blocked = *hits.blocked;
    return out;
}

// For example, At(7999, "xyz", 10000) puts the word across the 8000-byte boundary.
std::string At(size_t offset, std::string_view word, size_t size) {
    std::string s(size, '.');
    s.replace(offset, word.size(), word);
    return s;
}

TEST(PostBucket, ChecksInTheirOrder) {
    struct Case {
        const char* name;
        std::function<void(Config&)> set;
        std::string body;
        std::optional<std::string> page;
        std::vector<std::string> recorded;
        std::string blocked;
    };
    // none keeps KeywordConfig as it is; off turns both keyword switches and both trojan switches
    // off.
    const auto none = [](Config&) {};
    const auto size100 = [](Config& c) { c.nPostSize = 100; };
    const auto off = [](Config& c) {
        c.nBlockPostKeyWord = c.nChkPostKeyWord = c.nBlockMuma = c.nBlockGuama = 0;
    };
    const std::string script_trojan = "<?require($_REQUEST)?>";
    const std::string page_trojan = "<iframe src=x width=1 height=1></iframe>";
    const Case cases[] = {
        {"size over the limit", size100, std::string(101, 'a'), PostSizePage(100), {}, ""},
        {"size at the limit", size100, std::string(100, 'a'), std::nullopt, {}, ""},
        {"negative limit", [](Config& c) { c.nPostSize = -5; }, std::string(300, 'a'), std::nullopt, {}, ""},
        {"size before trojans", size100, page_trojan + std::string(100, ' '), PostSizePage(100), {}, ""},
        {"every scan off", off, "xyz rec1 " + script_trojan + page_trojan, std::nullopt, {}, ""},
        {"page trojan as received", none, "<script src=http://%41%42%43%44%45></script>", BlockGuamaPage(), {}, ""},
        {"page trojan once unescaped", none, "%3Ciframe src=x width=1 height=1%3E%3C/iframe%3E", BlockGuamaPage(), {}, ""},
        {"script trojan once unescaped", none, "%3C%3Frequire(%24_REQUEST)%3F%3E", BlockMumaPage(), {}, ""},
        // Where several trojans hit, the one completed first in the body
        // decides; a tie goes in the order of the checks.
        {"page trojan completed first", none, page_trojan + script_trojan, BlockGuamaPage(), {}, ""},
        {"script trojan completed first", none, script_trojan + page_trojan, BlockMumaPage(), {}, ""},
        {"tie: script trojan before page trojan", none,
         "<iframe src=x width=1 height=1><?require($_REQUEST)</iframe>", BlockMumaPage(), {}, ""},
        {"tie: page trojan as received first", none,
         "<script src=http://%41%42%43%44%45><?php eval($_POST[x])</script>", BlockGuamaPage(), {}, ""},
        {"script trojan completed one byte before the page trojan as received", none,
         "<script src=http://%41%42%43%44%45><?php eval($_POST[x])</script%3E>", BlockMumaPage(), {}, ""},
        {"trojans before keywords", none, "xyz " + script_trojan, BlockMumaPage(), {}, ""},
        {"page trojans off", [](Config& c) { c.nBlockGuama = 0; }, page_trojan, std::nullopt, {}, ""},
        {"block keyword in any case", none, "say BadWord", "<p>badword</p>", {}, "badword"},
        {"block list before record list", none, "rec1 xyz", "<p>xyz</p>", {}, "xyz"},
        {"records of both lists in order", none, "rec3 rec1 smart-rec", std::nullopt, {"rec1", "rec3", "smartrec"}, ""},
        {"records, then the smart block", none, "rec2 a-b-c", "<p>abc</p>", {"rec2"}, "abc"},
        {"records off", [](Config& c) { c.nChkPostKeyWord = 0; }, "rec1", std::nullopt, {}, ""},
        {"smart block across blanks", none, "a-b c", "<p>abc</p>", {}, "abc"},
        {"smart block across nbsp", none, "a&nbsp;bc", "<p>abc</p>", {}, "abc"},
        {"smart block across dots, any case", none, "A.B.C.", "<p>abc</p>", {}, "abc"},
        {"ordinary block not stripped", none, "x-y-z", std::nullopt, {}, ""},
        {"escaped UTF-8 of a GBK keyword", none, "q=" + kMumaUtf8Escaped, "<p>" + kMuma + "</p>", {}, kMuma},
        {"behind an escaped NUL", none, "ok%00xyz", "<p>xyz</p>", {}, "xyz"},
        {"behind a NUL", none, std::string("ok\0xyz", 6), "<p>xyz</p>", {}, "xyz"},
        {"smart keyword behind a NUL", none, std::string("ok\0a-bc", 8), "<p>abc</p>", {}, "abc"},
        {"keyword across the 8000-byte pieces of a long bucket", none, At(7999, "xyz", 10000), "<p>xyz</p>", {}, "xyz"},
        {"keyword far into a long bucket", none, At(90001, "xyz", 100000), "<p>xyz</p>", {}, "xyz"},
        {"escape at the end of the body", [](Config& c) { c.arrPostKeycEx = {"a%4"}; }, "x=a%4", "<p>a%4</p>", {}, "a%4"},
        // Without an ordinary list the text is lowered only after the strip.
        {"no ordinary list: NBSP stays letters", [](Config& c) { c.arrPostKeycEx.clear(); c.arrPostKeybEx.clear(); },
         "a&NBSP;bc", std::nullopt, {}, ""},
        {"ordinary list: NBSP lowered first", none, "a&NBSP;bc", "<p>abc</p>", {}, "abc"},
        {"unloaded template", [](Config& c) { c.strPostShow.clear(); }, "xyz", "", {}, "xyz"},
    };
    // Each case starts from a fresh KeywordConfig and changes it with its own function, so cases
    // cannot leak settings into each other.
    for (const Case& c : cases) {
        Config cfg = KeywordConfig();
        c.set(cfg);
        const Outcome got = Judge(cfg, c.body);
        EXPECT_EQ(got.page, c.page) << c.name;
        EXPECT_EQ(got.recorded, c.recorded) << c.name;
        EXPECT_EQ(got.blocked, c.blocked) << c.name;
    }
}

// The trojan page of the whole body at once. A table hits when one of its
// patterns matches the whole text; where several hit, the one that matches
// the shortest beginning of the body (counted in bytes as received) decides,
// a tie going in the order of the checks.
std::optional<std::string> WholeBodyTrojanPage(const Config& cfg, const std::string& body) {
    // The body unescaped, and where each of its bytes ends in the body.
    std::string unescaped;
    std::vector<size_t> ends;
    // A three-byte window that UrlUnescape turns into one byte is an escape, whose byte it leaves
    // in three[0]; any other byte is copied. ends[k] is the body offset just past the bytes that
    // produced unescaped byte k, so "%41b" gives "Ab" with ends 3 and 4.
    for (size_t i = 0; i < body.size();) {
        std::string three = body.substr(i, 3);
        const bool escape = three.size() == 3 && UrlUnescape(three.data(), 3) == 1;
        unescaped += escape ? three[0] : body[i];
        i += escape ? 3 : 1;
        ends.push_back(i);
    }
    // The shortest beginning of text that a pattern of the table matches.
    auto shortest = [](const RuleList& table, const std::string& text) {
        std::optional<size_t> best;
        for (const std::string& p : table) {
            // The scan of a table stops at the first pattern shorter than two bytes.
            if (p.size() < 2) break;
            if (!WildcardMatch(text, p)) continue;
            size_t lo = 0, hi = text.size();  // a longer beginning matches too
            while (lo < hi) {
                const size_t mid = (lo + hi) / 2;
                if (WildcardMatch(std::string_view(text).substr(0, mid), p)) hi = mid;
                else lo = mid + 1;
            }
            if (!best || lo < *best) best = lo;
        }
        return best;
    };
    // Pairs compare the end first, so the earliest completion wins, and a tie goes to the lower
    // order: 0 for page patterns on the raw body, 1 for script patterns and 2 for the extra page
    // patterns, both on the unescaped text.
    std::optional<std::pair<size_t, int>> first;  // (end in the body, order of the check)
    auto consider = [&](std::optional<size_t> end, int order) {
        if (end && (!first || std::make_pair(*end, order) < *first)) first = std::make_pair(*end, order);
    };
    // Maps a length of unescaped text to the body bytes it took: 0 stays 0, otherwise it is ends[u
    // - 1].
    auto in_body = [&](std::optional<size_t> u) -> std::optional<size_t> {
        if (!u) return std::nullopt;
        return *u == 0 ? 0 : ends[*u - 1];
    };
    if (cfg.nBlockGuama == 1) consider(shortest(cfg.arrBlockGuama, body), 0);
    if (cfg.nBlockMuma == 1) consider(in_body(shortest(cfg.arrBlockMuma, unescaped)), 1);
    if (cfg.nBlockGuama == 1) consider(in_body(shortest(cfg.arrBlockGuamaEx, unescaped)), 2);
    if (!first) return std::nullopt;
    // Only the script check gives the script page; both page checks give the page one.
    return first->second == 1 ? BlockMumaPage() : BlockGuamaPage();
}

// Bodies made of the trojan patterns' literals in their order, some left
// out, with bytes between them, letters in any case and bytes escaped.
class TrojanBodies {
public:
    // Keeps each pattern of the three tables as its list of literals, in order.
    explicit TrojanBodies(const Config& cfg) {
        for (const RuleList* table : {&cfg.arrBlockGuama, &cfg.arrBlockMuma, &cfg.arrBlockGuamaEx}) {
            for (const std::string& p : *table) patterns_.push_back(Literals(p));
        }
    }

    std::string Next() {
        // One to three patterns, their literals woven together.
        std::vector<std::pair<const std::vector<std::string>*, size_t>> woven;
        // Patterns are drawn with repeats, so the same one may be woven in twice.
        for (int n = Pick(3) + 1; n > 0; --n) woven.push_back({&patterns_[Pick(patterns_.size())], 0});
        std::string body = Filler();
        while (!woven.empty()) {
            const size_t w = Pick(woven.size());
            const auto& literals = *woven[w].first;
            // One literal in twelve is left out, so many bodies complete no pattern.
            if (Pick(12) != 0) {
                for (char c : literals[woven[w].second]) Append(body, c);
            }
            body += Filler();
            // A pattern leaves the weave once all its literals have had their turn.
            if (++woven[w].second == literals.size()) woven.erase(woven.begin() + static_cast<long>(w));
        }
        return body;
    }

    // Up to eight cuts, or one at every byte.
    std::vector<size_t> Cuts(size_t size) {
        std::vector<size_t> cuts;
        if (size < 200 && Pick(20) == 0) {
            for (size_t i = 1; i < size; ++i) cuts.push_back(i);
            return cuts;
        }
        for (int n = Pick(9); n > 0; --n) cuts.push_back(Pick(size + 1));
        std::sort(cuts.begin(), cuts.end());
        return cuts;
    }

private:
    // Splits at each '*' and drops the empty pieces that leading, trailing or doubled stars leave.
    static std::vector<std::string> Literals(const std::string& pattern) {
        std::vector<std::string> out;
        for (size_t at = 0; at < pattern.size();) {
            const size_t star = std::min(pattern.find('*', at), pattern.size());
            if (star > at) out.push_back(pattern.substr(at, star - at));
            at = star + 1;
        }
        return out;
    }

    // n must be at least 1.
    size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

    void Append(std::string& body, char c) {
        static const char kAny[] = "<>?%/=a3F";
        // '?' stands for any one byte, so it is written as NUL one time in four and otherwise as a
        // byte from kAny.
        if (c == '?') c = Pick(4) == 0 ? '\0' : kAny[Pick(sizeof kAny - 1)];
        // Half the letters flip case through bit 0x20.
        if (std::isalpha(static_cast<unsigned char>(c)) && Pick(2) == 0) c = static_cast<char>(c ^ 0x20);
        // One byte in seven goes out as a %XX escape, with the high digit in capitals and the low
        // digit in either case.
        if (Pick(7) == 0) {
            static const char kUpper[] = "0123456789ABCDEF", kLower[] = "0123456789abcdef";
            const auto u = static_cast<unsigned char>(c);
            body += '%';
            body += kUpper[u >> 4];
            body += (Pick(2) == 0 ? kUpper : kLower)[u & 15];
        } else {
            body += c;
        }
    }

    std::string Filler() {
        static const char kBytes[] = "x <>?%/=3F;()$";
        std::string out;
        // Now and then 7990 to 8009 filler bytes push what follows across the 8000-byte pieces of
        // a long read.
        if (Pick(40) == 0) out.append(7990 + Pick(20), 'x');  // across the pieces of a long read
        for (size_t n = Pick(5); n > 0; --n) out += kBytes[Pick(sizeof kBytes - 1)];
        return out;
    }

    // A fixed seed makes every failing body reproducible.
    std::mt19937 rng_{20261214};
    std::vector<std::vector<std::string>> patterns_;
};

// However the reads cut a body, the trojan verdict is the whole body's.
TEST(PostBucket, TrojansMatchTheBodyAsOneText) {
    const Config defaults = Defaults();
    const KeywordIndex kw = BuildKeywordIndex(defaults);
    TrojanBodies bodies(defaults);
    // Each body is judged with both trojan checks on, with only the script check, and with only
    // the page check.
    for (const auto& [name, muma, guama] : {std::tuple("both", 1, 1), std::tuple("script", 1, 0),
                                            std::tuple("page", 0, 1)}) {
        Config cfg = defaults;
        cfg.nBlockMuma = muma;
        cfg.nBlockGuama = guama;
        std::map<std::string, int> seen;
        for (int i = 0; i < 3000; ++i) {
            const std::string body = bodies.Next();
            const std::optional<std::string> want = WholeBodyTrojanPage(cfg, body);
            seen[!want ? "passed" : *want == BlockMumaPage() ? "script" : "page"]++;
            // Three different cuttings of the same body must all give the verdict of the body read
            // as one text.
            for (int round = 0; round < 3; ++round) {
                std::vector<size_t> cuts = bodies.Cuts(body.size());
                cuts.push_back(body.size());
                const std::string_view all = body;
                PostBodyState state;
                PostScanBuffers buf;
                ScanHits hits;
                std::optional<std::string> got;
                size_t from = 0;
                for (size_t cut : cuts) {
                    // Empty reads from repeated cuts are skipped, and nothing is read after a
                    // refusal.
                    if (!got && cut > from) {
                        got = JudgePostBucket(cfg, kw, all.substr(from, cut - from), state, buf, hits);
                    }
                    from = std::max(from, cut);
                }
                // JudgePostEnd runs only when no read refused the body.
                if (!got) got = JudgePostEnd(cfg, kw, state, buf, hits);
                std::string where;
                for (size_t cut : cuts) where += " " + std::to_string(cut);
                ASSERT_EQ(got, want) << name << ": " << testing::PrintToString(body) << " cut at" << where;
            }
        }
        // The bodies put every verdict to the test.
        EXPECT_GT(seen["script"], muma == 1 ? 100 : -1) << name;
        EXPECT_GT(seen["page"], guama == 1 ? 100 : -1) << name;
        EXPECT_GT(seen["passed"], 100) << name;
    }
}

BodyRequest Req(std::string_view method, std::string_view uri, std::optional<std::string_view> host,
                std::vector<std::string_view> served = {"site.test"}, bool command = false) {
    return {method, uri, host, "10.0.0.1", std::move(served), command};
}

// A keyword split between two buckets at any of its bytes is found once:
// as sent, percent-escaped (the escape itself split), and for the smart lists
// with blanks or an "&nbsp;" split too.
TEST(PostBucket, KeywordsCarryAcrossBucketsAtEverySplit) {
    const Config cfg = KeywordConfig();
    const KeywordIndex kw = BuildKeywordIndex(cfg);
    struct Case {
        std::string body;
        std::string blocked;
        std::vector<std::string> recorded;
    } cases[] = {
        {"text=xx BadWord yy", "badword", {}},
        {"text=xx %42ad%57ord yy", "badword", {}},
        {"text=xx " + kMumaUtf8Escaped + " yy", kMuma, {}},
        {"text=xx a-b&nbsp;c yy", "abc", {}},
        {"text=rec1 smart&nbsp;rec", "", {"rec1", "smartrec"}},
    };
    // Every split, from the whole body in the second read to the whole body in the first, must
    // give the same block and records.
    for (const Case& c : cases) {
        for (size_t split = 0; split <= c.body.size(); ++split) {
            PostBodyState state;
            PostScanBuffers buf;
            ScanHits hits;
            std::optional<std::string> page = JudgePostBucket(cfg, kw, c.body.substr(0, split), state, buf, hits);
            if (!page) page = JudgePostBucket(cfg, kw, c.body.substr(split), state, buf, hits);
            if (!page) page = JudgePostEnd(cfg, kw, state, buf, hits);
            EXPECT_EQ(hits.blocked ? *hits.blocked : "", c.blocked) << c.body << " split at " << split;
            std::vector<std::string> recorded;
            for (const std::string* r : hits.recorded) recorded.push_back(*r);
            // Sorted, so only which keywords were recorded is compared, not their order.
            std::sort(recorded.begin(), recorded.end());
            EXPECT_EQ(recorded, c.recorded) << c.body << " split at " << split;
        }
    }
}

// A record keyword is written once per body, where it is first found: in
// later pieces and reads, again in the same piece, twice in one list, and in
// both record lists, whether one pass or two answer the pairs.
TEST(PostBucket, RecordsEachKeywordOncePerBody) {
    Config cfg = KeywordConfig();
    // rec2 is listed twice, and rec1 appears in both record lists.
    cfg.arrPostKeybEx = {"rec1", "rec2", "rec3", "rec2"};
    cfg.arrPostKeyb = {"smartrec", "rec1"};
    const std::vector<std::string> reads = {
        "a=rec2 " + At(8500, "rec1", 9000),  // two pieces, one keyword in each
        "&b=rec1 rec2 rec1",
        "&c=smart-rec rec3 " + At(100, "rec2 smart-rec", 20000),
    };
    // Within one piece the ordinary lists come first.
    const std::vector<std::string> want = {"rec2", "rec1", "rec3", "smartrec"};
    KeywordIndex one_pass = BuildKeywordIndex(cfg);
    // one_pass has combined pairs; two_passes replaces them with a default CombinedPairs, and both
    // must record the same keywords.
    ASSERT_TRUE(one_pass.postCombined.built());
    KeywordIndex two_passes = BuildKeywordIndex(cfg);
    two_passes.postCombined = CombinedPairs();
    for (const KeywordIndex* kw : {&one_pass, &two_passes}) {
        const char* name = kw == &one_pass ? "one pass" : "two passes";
        PostBodyState state;
        PostScanBuffers buf;
        ScanHits hits;
        std::vector<std::string> recorded;
        for (const std::string& read : reads) {
            // hits are cleared for each read, so recorded gains only that read's new records,
            // while state keeps what the body already recorded.
            hits.clear();
            ASSERT_FALSE(JudgePostBucket(cfg, *kw, read, state, buf, hits)) << name;
            for (const std::string* r : hits.recorded) recorded.push_back(*r);
        }
        EXPECT_EQ(recorded, want) << name;
        // A block keyword still refuses after the records.
        hits.clear();
        // rec1 was already recorded earlier in the body, so this read reports the block and no
        // record.
        EXPECT_EQ(JudgePostBucket(cfg, *kw, "rec1 xyz", state, buf, hits), "<p>xyz</p>") << name;
        EXPECT_TRUE(hits.recorded.empty()) << name;
    }
}

// Keyword lists of both pairs and bodies that plant their entries: entries
// with signs, blanks and parts of "nbsp", GBK characters whose second byte is
// a sign, bodies with "&nbsp;" units, escapes, capitals, and entries planted
// with a dropped byte inside, so that they occur in the stripped text only.
class KeywordBodies {
public:
    // n must be at least 1.
    size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

    RuleList Entries() {
        static const char* const kPieces[] = {"a", "b", "Q", "7", "-", " ", ".", "&", ";", "nb", "sp", "nbsp",
                                              "&nbsp;", "\xb7\xa8", "\xd6\xd0", "\x81\x40", "\xe9\x5f", "\xb0\x7e"};
        RuleList out;
        // One list in four is empty; each other list holds one to five entries built from one to
        // four pieces.
        for (size_t n = Pick(4) == 0 ? 0 : 1 + Pick(5); n > 0; --n) {
            std::string e;
            for (size_t k = 1 + Pick(4); k > 0; --k) e += kPieces[Pick(std::size(kPieces))];
            out.push_back(e);
        }
        return out;
    }

    std::string Body(const std::vector<const reference::List*>& lists) {
        static const char* const kNoise[] = {"&nbsp;", "&NBSP;", "&nbs", "%26nbsp%3b", " ", "-", "%20", "a",
                                             "n",      "p",      "\xd6", "\xd0",       "%",  "&", ";",   "x=1&"};
        std::string body;
        for (size_t n = 2 + Pick(14); n > 0; --n) {
            const reference::List& list = *lists[Pick(lists.size())];
            // One item in three is noise, and so is every item drawn from an empty list.
            if (Pick(3) == 0 || list.stored.empty()) {
                body += kNoise[Pick(std::size(kNoise))];
                continue;
            }
            const size_t e = Pick(list.stored.size());
            // One entry in four goes in as its UTF-8 form, when it has one.
            std::string form = Pick(4) == 0 && !list.utf8[e].empty() ? list.utf8[e] : list.stored[e];
            // One entry in four gets a piece planted after its first byte, so it matches only once
            // the strip drops that piece.
            if (form.size() >= 2 && Pick(4) == 0) {
                static const char* const kDropped[] = {"-", " ", "&nbsp;", "%2e", "&"};
                form.insert(1 + Pick(form.size() - 1), kDropped[Pick(std::size(kDropped))]);
            }
            for (char c : form) {
                const auto u = static_cast<unsigned char>(c);
                // Each byte is escaped one time in eight, and unescaped letters become capitals
                // one time in four.
                if (Pick(8) == 0) {
                    static const char kHex[] = "0123456789ABCDEF";
                    body += '%';
                    body += kHex[u >> 4];
                    body += kHex[u & 15];
                } else {
                    body += Pick(4) == 0 && std::isalpha(u) ? static_cast<char>(std::toupper(u)) : c;
                }
            }
        }
        return body;
    }

private:
    std::mt19937 rng_{20261215};
};

// The keyword verdict of a body read whole, from the per-entry code: the
// ordinary lists on the unescaped lowered text, the smart lists on its strip.
Outcome WholeBodyKeywords(const Config& cfg, const std::string& body) {
    const reference::List ord_block = reference::ReadList(cfg.arrPostKeycEx),
                          ord_record = reference::ReadList(cfg.arrPostKeybEx),
                          smart_block = reference::ReadList(cfg.arrPostKeyc, true),
                          smart_record = reference::ReadList(cfg.arrPostKeyb, true);
    const bool use_block = cfg.nBlockPostKeyWord == 1, use_record = cfg.nChkPostKeyWord == 1;
    // An ordinary pair takes part only when its switch is on and its list is not empty, and only
    // then is the text lowered before the strip.
    const bool ordinary = (use_block && !ord_block.stored.empty()) || (use_record && !ord_record.stored.empty());
    std::string text = reference::UrlUnescape(body);
    if (ordinary) AsciiLower(text);
    // The buffer starts as long as the text and is cut to the length SmartTextStrip returns.
    std::string stripped(text.size(), '\0');
    stripped.resize(reference::SmartTextStrip(text, stripped.data()));
    AsciiLower(stripped);
    Outcome out;
    // Hits name the entries as stored, smart ones unstripped.
    const auto scan = [&](const reference::List& block, const RuleList& block_named, const reference::List& record,
                          const RuleList& record_named, const std::string& t) {
        // A block hit ends the scan with the entry FirstHit gives; records are collected only when
        // nothing blocked.
        const int hit = use_block ? reference::FirstHit(block, t) : -1;
        if (hit >= 0) {
            // The entry is named by index in its list as stored, so a smart entry is shown
            // unstripped.
            out.blocked = reference::ReadList(block_named).stored[static_cast<size_t>(hit)];
            out.page = "<p>" + out.blocked + "</p>";
            return true;
        }
        if (use_record) {
            // Each keyword once, where first found.
            for (int r : reference::AllHits(record, t)) {
                std::string keyword = reference::ReadList(record_named).stored[static_cast<size_t>(r)];
                if (std::find(out.recorded.begin(), out.recorded.end(), keyword) == out.recorded.end())
                    out.recorded.push_back(keyword);
            }
        }
        return false;
    };
    // The ordinary pair reads the lowered text, and only when it blocks nothing do the smart lists
    // read the stripped text; their records follow the ordinary ones.
    if (ordinary && scan(ord_block, cfg.arrPostKeycEx, ord_record, cfg.arrPostKeybEx, text)) return out;
    scan(smart_block, cfg.arrPostKeyc, smart_record, cfg.arrPostKeyb, stripped);
    return out;
}

// Cuts must be ascending; the last read is everything after the last cut, and empty reads are
// passed as well.
Outcome JudgeInReads(const Config& cfg, const KeywordIndex& kw, std::string_view body,
                     const std::vector<size_t>& cuts) {
    PostBodyState state;
    PostScanBuffers buf;
    ScanHits hits;
    Outcome out;
    size_t from = 0;
    for (size_t cut : cuts) {
        if (!out.page) out.page = JudgePostBucket(cfg, kw, body.substr(from, cut - from), state, buf, hits);
        from = cut;
    }
    if (!out.page) out.page = JudgePostBucket(cfg, kw, body.substr(from), state, buf, hits);
    if (!out.page) out.page = JudgePostEnd(cfg, kw, state, buf, hits);
    for (const std::string* r : hits.recorded) out.recorded.push_back(*r);
    if (hits.blocked != nullptr) out.blocked = *hits.blocked;
    return out;
}

// Where both pairs hold entries, one pass over the stripped text answers
// both: its verdict, records and their order are those of a pass over each
// text, however the reads cut the body, and those of the per-entry code on
// the body read whole.
TEST(PostBucket, BothPairsInOnePassAnswerAsTwoPasses) {
    KeywordBodies gen;
    std::map<std::string, int> seen;
    for (int round = 0; round < 1500; ++round) {
        Config cfg = KeywordConfig();
        // The trojan checks are off, so only keywords decide.
        cfg.nBlockMuma = cfg.nBlockGuama = 0;
        cfg.arrPostKeycEx = gen.Entries();
        cfg.arrPostKeybEx = gen.Entries();
        cfg.arrPostKeyc = gen.Entries();
        cfg.arrPostKeyb = gen.Entries();
        // These lists only supply the stored and UTF-8 forms that Body plants.
        const reference::List ord_block = reference::ReadList(cfg.arrPostKeycEx),
                              ord_record = reference::ReadList(cfg.arrPostKeybEx),
                              smart_block = reference::ReadList(cfg.arrPostKeyc),
                              smart_record = reference::ReadList(cfg.arrPostKeyb);
        KeywordIndex two_passes = BuildKeywordIndex(cfg);
        two_passes.postCombined = CombinedPairs();
        // one_pass is rebuilt for each CPU variant in turn, but only when BuildKeywordIndex built
        // combined pairs for this config.
        const std::vector<CpuFeatures> cpus = CpuVariants();
        const CpuFeatures& cpu = cpus[static_cast<size_t>(round) % cpus.size()];
        KeywordIndex one_pass = BuildKeywordIndex(cfg);
        if (one_pass.postCombined.built())
            one_pass.postCombined = CombinedPairs(cfg.arrPostKeycEx, cfg.arrPostKeybEx, cfg.arrPostKeyc,
                                                  cfg.arrPostKeyb, cpu);
        for (int b = 0; b < 4; ++b) {
            // Ends in a byte that holds nothing back for the end of the body.
            const std::string body = gen.Body({&ord_block, &ord_record, &smart_block, &smart_record}) + "x";
            // Each body is judged with both switches on and with each switch alone.
            for (const auto& [block, record] : {std::pair(1, 1), std::pair(1, 0), std::pair(0, 1)}) {
                cfg.nBlockPostKeyWord = block;
                cfg.nChkPostKeyWord = record;
                const std::string name = testing::PrintToString(body) + " block " + std::to_string(block) +
                                         " record " + std::to_string(record);
                const Outcome whole = WholeBodyKeywords(cfg, body);
                // Read whole in one piece, the one-pass index must agree with the per-entry
                // reference.
                const Outcome got = JudgeInReads(cfg, one_pass, body, {});
                ASSERT_EQ(got.page, whole.page) << name;
                ASSERT_EQ(got.blocked, whole.blocked) << name;
                ASSERT_EQ(got.recorded, whole.recorded) << name;
                seen[whole.blocked.empty() ? (whole.recorded.empty() ? "passed" : "recorded") : "blocked"]++;
                for (size_t cut = 0; cut <= body.size(); ++cut) {
                    std::vector<size_t> cuts{cut};
                    // Every third cut gets a second cut at or after it.
                    if (cut % 3 == 0) cuts.push_back(cut + gen.Pick(body.size() - cut + 1));
                    // Cut into reads, one pass must give the same page, block and records as two
                    // passes.
                    const Outcome want = JudgeInReads(cfg, two_passes, body, cuts);
                    const Outcome cut_got = JudgeInReads(cfg, one_pass, body, cuts);
                    ASSERT_EQ(cut_got.page, want.page) << name << " cut at " << cut;
                    ASSERT_EQ(cut_got.blocked, want.blocked) << name << " cut at " << cut;
                    ASSERT_EQ(cut_got.recorded, want.recorded) << name << " cut at " << cut;
                }
            }
            // An ordinary entry that the stripped text holds but the text does not.
            std::string lowered = reference::UrlUnescape(body);
            AsciiLower(lowered);
            std::string stripped(lowered.size(), '\0');
            stripped.resize(reference::SmartTextStrip(lowered, stripped.data()));
            for (const reference::List* l : {&ord_block, &ord_record}) {
                for (size_t e = 0; e < l->stored.size(); ++e) {
                    if (reference::KeywordMatch(*l, e, stripped) && !reference::KeywordMatch(*l, e, lowered))
                        seen["only in the stripped text"]++;
                }
            }
        }
    }
    // The bodies put every outcome to the test.
    for (const char* outcome : {"passed", "recorded", "blocked", "only in the stripped text"})
        EXPECT_GT(seen[outcome], 200) << outcome;
}

TEST(PostRequest, WhichRequestsAreJudged) {
    Config cfg = Defaults();
    cfg.arrPostDna = {"exempt.test", "*.free.test"};
    struct Case {
        const char* name;
        BodyRequest req;
        bool applies;
    } cases[] = {
        {"POST", Req("POST", "/f", "site.test"), true},
        {"post in small letters", Req("post", "/f", "site.test"), true},
        {"GET", Req("GET", "/f", "site.test"), false},
        {"HEAD", Req("HEAD", "/f", "site.test"), false},
        {"no host", Req("POST", "/f", std::nullopt), true},
        {"listed host its virtual host answers to, in any case", Req("POST", "/f", "Exempt.TEST", {"exempt.test"}), false},
        {"listed host as a server alias", Req("POST", "/f", "exempt.test", {"site.test", "www.site.test", "exempt.test"}), false},
        {"wildcard host and wildcard alias", Req("POST", "/f", "a.free.test", {"site.test", "*.free.test"}), false},
        {"listed host the virtual host does not answer to", Req("POST", "/f", "exempt.test"), true},
        {"listed host, virtual host without names", Req("POST", "/f", "exempt.test", {}), true},
        {"command answer", Req("POST", "/QIVShowApacheLog/x", "site.test", {"site.test"}, true), false},
        {"command prefix another handler answers", Req("POST", "/qivShowApacheLog/x", "site.test"), true},
    };
    // POST is matched in any case, and a request with no host is judged. A listed host is exempt
    // only when the virtual host answers to it by name or alias, wildcards included; a command
    // prefix exempts only a request answered as a command.
    for (const Case& c : cases) EXPECT_EQ(PostFilterApplies(BuildRuleIndexes(cfg), c.req), c.applies) << c.name;
}

TEST(PostRequest, SizeLimitCountsTheWholeBody) {
    struct Case {
        const char* name;
        int32_t limit;
        std::vector<size_t> buckets;
        int refused_at;  // index of the refused bucket, -1 for none
    } cases[] = {
        {"three buckets under the limit each, over it together", 100, {100, 100, 100}, 1},
        {"exactly the limit in pieces", 100, {40, 40, 20}, -1},
        {"one byte over at the last bucket", 100, {40, 40, 21}, 2},
        {"zero never refuses", 0, {5000, 5000}, -1},
        {"negative never refuses", -1, {5000, 5000}, -1},
    };
    for (const Case& c : cases) {
        Config cfg = Defaults();
        cfg.nPostSize = c.limit;
        const KeywordIndex kw = BuildKeywordIndex(cfg);
        PostBodyState state;
        PostScanBuffers buf;
        ScanHits hits;
        int refused_at = -1;
        // The limit counts the bytes of all reads so far: 100 and then 100 makes 200, refused at
        // the second read, while a total equal to the limit passes.
        for (size_t i = 0; i < c.buckets.size() && refused_at < 0; ++i) {
            const std::optional<std::string> page =
                JudgePostBucket(cfg, kw, std::string(c.buckets[i], 'a'), state, buf, hits);
            if (page) {
                EXPECT_EQ(*page, PostSizePage(c.limit)) << c.name;
                refused_at = static_cast<int>(i);
            }
        }
        EXPECT_EQ(refused_at, c.refused_at) << c.name;
    }
}

TEST(PostRequest, SizeLimitAgainstTheAnnouncedLength) {
    struct Case {
        int32_t limit;
        std::optional<std::string_view> length;
        bool refused;
    } cases[] = {
        {100, "101", true},
        {100, "100", false},
        {100, std::nullopt, false},
        {100, "", false},
        {100, "12x", false},
        {100, "99999999999999999999999999", true},
        {0, "5000000", false},
        {-1, "5000000", false},
        {1048576, "5242880", true},
    };
    for (const Case& c : cases) {
        Config cfg = Defaults();
        cfg.nPostSize = c.limit;
        // Refused only when the announced length reads as a whole decimal number over the limit:
        // empty or "12x" passes, a number too large to hold is refused, and a limit of 0 or below
        // turns the check off.
        const std::optional<std::string> page = PostAnnouncedSizeRefusal(cfg, c.length);
        EXPECT_EQ(page.has_value(), c.refused) << c.limit << " " << c.length.value_or("(none)");
        if (page) {
            EXPECT_EQ(*page, PostSizePage(c.limit));
        }
    }
}

TEST(PostRequest, AddressRule) {
    struct Case {
        const char* name;
        int32_t mode;
        RuleList list;
        std::string ip;
        bool refused;
    } cases[] = {
        {"off", 0, {"10.0.0.1"}, "10.0.0.1", false},
        {"mode 1 refuses a listed address", 1, {"10.0.0.1", "10.0.0.2"}, "10.0.0.2", true},
        {"mode 1 lets others pass", 1, {"10.0.0.1"}, "10.0.0.3", false},
        {"mode 1 wildcard", 1, {"10.0.*"}, "10.0.9.9", true},
        {"mode 2 lets listed addresses pass", 2, {"10.0.0.1", "10.0.0.2"}, "10.0.0.2", false},
        {"mode 2 refuses others", 2, {"10.0.0.1", "10.0.0.2"}, "10.0.0.3", true},
        {"mode 1, empty list", 1, {}, "10.0.0.1", false},
        {"mode 2, empty list", 2, {}, "10.0.0.1", false},
        {"other modes", 3, {"10.0.0.1"}, "10.0.0.1", false},
    };
    for (const Case& c : cases) {
        Config cfg = Defaults();
        cfg.nPostIp = c.mode;
        cfg.arrPostIp = c.list;
        cfg.strPostIpShow = "no POST from {!postip!}, {!postip!}";
        // Mode 1 refuses listed addresses and mode 2 refuses every other address; an empty list
        // refuses nothing in either mode, and other modes are off. Every {!postip!} in
        // strPostIpShow is replaced by the address.
        const std::optional<std::string> page = PostAddressRefusal(cfg, BuildRuleIndexes(cfg), c.ip);
        EXPECT_EQ(page.has_value(), c.refused) << c.name;
        if (page) {
            EXPECT_EQ(*page, "no POST from " + c.ip + ", " + c.ip) << c.name;
        }
    }
}

TEST(PostRequest, AddressRuleReadsAThousandEntries) {
    Config cfg = Defaults();
    cfg.nPostIp = 1;
    for (int i = 0; i < 1001; ++i) cfg.arrPostIp.push_back("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    const RuleIndexes rules = BuildRuleIndexes(cfg);
    EXPECT_TRUE(PostAddressRefusal(cfg, rules, "10.1.3.231"));   // entry 999
    EXPECT_FALSE(PostAddressRefusal(cfg, rules, "10.1.3.232"));  // entry 1000
}

}  // namespace
}  // namespace kestoval
