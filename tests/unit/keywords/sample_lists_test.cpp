// The sample's keyword lists give every entry the verdicts on the sample's
// pages that they gave when an entry's forms were made from its lowered
// bytes and smart entries kept their signs: no entry there has a GBK second
// byte that is a capital letter or punctuation, so the sounder forms change
// nothing for them.
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/keywords.h"
#include "keyword_list.h"
#include "keyword_reference.h"

namespace {

namespace fs = std::filesystem;
namespace ref = kestoval::reference;
using kestoval::EntryForms;
using kestoval::KeywordList;
using kestoval::RuleList;

const fs::path kSample = KESTOVAL_SAMPLE_DIR;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The page in UTF-8, when it converts from GBK.
bool ToUtf8(const std::string& gbk, std::string& out) {
    std::vector<char> buf(gbk.size() * 2 + 4);
    return ref::qiv_covert("UTF-8", "GBK", gbk.data(), gbk.size(), buf.data(), buf.size()) == 1 &&
           (out.assign(buf.data()), true);
}

TEST(SampleLists, EveryEntryKeepsItsVerdictsOnTheSamplePages) {
    const kestoval::Config cfg = kestoval::qivReadConfig((kSample / "conf").string() + "/");
    std::vector<std::pair<std::string, std::string>> pages;  // name, bytes
    for (const auto& entry : fs::recursive_directory_iterator(kSample / "htdocs")) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        const std::string bytes = ReadFile(entry.path());
        pages.emplace_back(name, bytes);
        std::string utf8;
        if (ToUtf8(bytes, utf8) && utf8 != bytes) pages.emplace_back(name + " in UTF-8", utf8);
    }
    ASSERT_GE(pages.size(), 5u);

    const struct {
        const char* name;
        const RuleList& stored;
        const RuleList& written;
        EntryForms forms;
    } lists[] = {
        {"postkeyb", cfg.arrPostKeyb, cfg.written.postKeyb, EntryForms::kSmart},
        {"postkeyc", cfg.arrPostKeyc, cfg.written.postKeyc, EntryForms::kSmart},
        {"postkeybex", cfg.arrPostKeybEx, cfg.written.postKeybEx, EntryForms::kAsText},
        {"postkeycex", cfg.arrPostKeycEx, cfg.written.postKeycEx, EntryForms::kAsText},
        {"getkeyb", cfg.arrGetKeyb, cfg.written.getKeyb, EntryForms::kSmart},
        {"getkeyc", cfg.arrGetKeyc, cfg.written.getKeyc, EntryForms::kSmart},
    };
    int hits = 0;
    for (const auto& l : lists) {
        ASSERT_FALSE(l.stored.empty()) << l.name;
        // The former forms: the lowered entries taken as written, never stripped.
        const ref::List before = ref::ReadList(l.stored);
        const KeywordList now(l.written, kestoval::HostCpu(), l.forms);
        for (const auto& [name, bytes] : pages) {
            std::string text = bytes;
            kestoval::AsciiLower(text);
            if (l.forms == EntryForms::kSmart) {
                std::string stripped(text.size(), '\0');
                stripped.resize(kestoval::SmartTextStrip(text.data(), text.size(), stripped.data()));
                text = stripped;
            }
            std::vector<int> got;
            now.AllHits(text, got);
            EXPECT_EQ(got, ref::AllHits(before, text)) << l.name << " on " << name;
            hits += static_cast<int>(got.size());
        }
    }
    EXPECT_GT(hits, 0) << "the pages hit no entry: the check would prove nothing";

    const ref::List before = ref::ReadList(cfg.arrGetKeyd);
    const kestoval::MaskList now(cfg.written.getKeyd);
    for (const auto& [name, bytes] : pages) {
        std::string got = bytes, want = bytes;
        now.Mask(got.data(), got.size(), '*');
        ref::Mask(before, want.data(), want.size(), '*');
        EXPECT_EQ(got, want) << "getkeyd on " << name;
    }
}

}  // namespace
