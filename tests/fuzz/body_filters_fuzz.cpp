// What the body filters and the request checks decide on request text: a
// request line, a client address and a body judged by the POST filter, the
// GET filter's check mode and its masking, with every switch on.
#include <algorithm>
#include <optional>
#include <string>

#include "core/config.h"
#include "core/get_filter.h"
#include "core/keywords.h"
#include "core/post_filter.h"
#include "core/request_checks.h"
#include "core/rule_index.h"
#include "fuzz_input.h"

using namespace kestoval;

namespace {

struct Setup {
    Config cfg;
    KeywordIndex kw;
    KeywordIndex two_passes;  // each POST pair over its own text
    RuleIndexes rules;
    Setup() {
        cfg.nChkGetKeyWord = cfg.nBlockGetKeyWord = cfg.nChkPostKeyWord = cfg.nBlockPostKeyWord = 1;
        cfg.nPostIp = 2;
        cfg.nBlockFilePath = 1;
        cfg.nUrlLen = 512;
        cfg.nPostSize = 6000;
        cfg.arrPostIp = {"127.0.0.*", "10.?.1.1"};
        cfg.arrPostDna = cfg.arrGetDna = {"*.exempt.com"};
        cfg.arrSQL = {"*union*select*", "*'*or*'*=*'*"};
        cfg.arrBlockFilePath = {"*.bak", "*/.git/*"};
        // GBK and Latin entries; the index adds their UTF-8 forms.
        cfg.arrPostKeyb = {"\xb7\xa8\xc2\xd6", "record"};
        cfg.arrPostKeyc = {"\xc3\xf4\xb8\xd0", "<%eval"};
        cfg.arrPostKeybEx = {"ex-record", "\xb2\xe2\xca\xd4", "bsp", "ab7"};
        cfg.arrPostKeycEx = {"ex-block", "nbsp;", "exblock"};
        cfg.arrGetKeyb = cfg.arrPostKeyb;
        cfg.arrGetKeyc = cfg.arrPostKeyc;
        cfg.arrGetKeyd = {"mask", "\xc3\xf4\xb8\xd0"};
        cfg.strPostIpShow = "<p>{!postip!}</p>";
        cfg.strPostShow = "<p>{!postkey!}{!postkey!}</p>";
        cfg.strGetShow = "<p>{!getkey!}</p>";
        // The built-in trojan patterns, as the configuration load writes them.
        Config loaded = qivReadConfig("/nonexistent/");
        cfg.arrBlockMuma = loaded.arrBlockMuma;
        cfg.arrBlockGuama = loaded.arrBlockGuama;
        cfg.arrBlockGuamaEx = loaded.arrBlockGuamaEx;
        kw = BuildKeywordIndex(cfg);
        two_passes = BuildKeywordIndex(cfg);
        two_passes.postCombined = CombinedPairs();
        rules = BuildRuleIndexes(cfg);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Setup setup;
    const Config& cfg = setup.cfg;
    auto parts = fuzz::Split(data, size, '\n', 5);
    const std::string_view method = parts[0], target = parts[1], host = parts[2], ip = parts[3];
    // The layer hands over data buckets, never a view without bytes.
    const std::string body_bytes(parts[4]);
    const std::string_view body = body_bytes;

    CheckRequest(cfg, setup.rules, method, target, target);
    RewritesAcceptEncoding(cfg, host);
    const BodyRequest req{method, target, host, ip, {host}};
    PostFilterApplies(setup.rules, req);
    if (auto page = PostAddressRefusal(cfg, setup.rules, ip)) FUZZ_CHECK(!page->empty());

    static PostScanBuffers post;
    // The body in two reads, split where its first byte says.
    const size_t split = body.empty() ? 0 : static_cast<unsigned char>(body[0]) % body.size();
    const auto judge_keywords = [&](const KeywordIndex& kw, ScanHits& h) {
        PostBodyState state;
        std::optional<std::string> page = JudgePostBucket(cfg, kw, body.substr(0, split), state, post, h);
        if (!page) page = JudgePostBucket(cfg, kw, body.substr(split), state, post, h);
        if (!page) page = JudgePostEnd(cfg, kw, state, post, h);
        return page;
    };
    ScanHits hits, two_pass_hits;
    // One pass over the stripped text for both pairs decides as a pass over each text.
    FUZZ_CHECK(judge_keywords(setup.kw, hits) == judge_keywords(setup.two_passes, two_pass_hits));
    FUZZ_CHECK(hits.blocked == nullptr ? two_pass_hits.blocked == nullptr
                                       : two_pass_hits.blocked != nullptr && *hits.blocked == *two_pass_hits.blocked);
    FUZZ_CHECK(hits.recorded.size() == two_pass_hits.recorded.size());
    for (size_t k = 0; k < hits.recorded.size(); ++k) FUZZ_CHECK(*hits.recorded[k] == *two_pass_hits.recorded[k]);
    for (const std::string* e : hits.recorded) FUZZ_CHECK(e != nullptr && !e->empty());

    // Trojans alone: the verdict on the body whole is the verdict on it in
    // reads, wherever they cut it.
    static const Config trojans = qivReadConfig("/nonexistent/");
    static const KeywordIndex no_keywords = BuildKeywordIndex(trojans);
    auto judge = [&](size_t cut1, size_t cut2) {
        PostBodyState st;
        ScanHits h;
        std::optional<std::string> page;
        size_t from = 0;
        for (size_t cut : {cut1, cut2, body.size()}) {
            if (!page) page = JudgePostBucket(trojans, no_keywords, body.substr(from, cut - from), st, post, h);
            from = cut;
        }
        if (!page) page = JudgePostEnd(trojans, no_keywords, st, post, h);
        return page;
    };
    const size_t cut2 =
        body.size() < 2 ? body.size() : split + static_cast<unsigned char>(body[1]) % (body.size() - split);
    FUZZ_CHECK(judge(body.size(), body.size()) == judge(split, std::max(split, cut2)));

    hits.clear();
    static GetScanBuffer get;
    GetScanState scan;
    auto page = JudgeGetBucket(cfg, setup.kw, body, scan, get, hits);
    if (!page) page = JudgeGetEnd(cfg, setup.kw, scan, get, hits);
    FUZZ_CHECK(!page || hits.blocked != nullptr);

    ChooseGetMode(cfg, setup.kw, setup.rules, req);
    std::string masked(body);
    FUZZ_CHECK(MaskGetBucket(cfg, setup.kw, masked.data(), masked.size()) <= kCarryMax);
    FUZZ_CHECK(masked.size() == body.size());
    return 0;
}
