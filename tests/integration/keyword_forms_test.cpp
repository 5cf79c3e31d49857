// Keywords made of GBK characters whose second byte is an ASCII letter or
// punctuation, against a real server: every filter finds them in GBK and in
// UTF-8, on the text it reads, and names the entry as stored.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/pages.h"
#include "core/text.h"
#include "harness/httpd.h"

namespace kestoval::test {
namespace {

struct Word {
    const char* name;
    std::string utf8;  // GBK: gbk(utf8)
};

// 澳門 B0C4 E954, 傳銷 82F7 E44E, 貸款 D94A BFEE, 黃色 FC53 C9AB: a capital
// letter as second byte; 代開發票 B4FA E95F: an underscore.
const std::vector<Word> kWords = {
    {"aomen", "澳門"}, {"chuanxiao", "傳銷"}, {"daikuan", "貸款"}, {"huangse", "黃色"}, {"daikaifapiao", "代開發票"},
};

std::string WordList() {
    std::string list;
    for (const Word& w : kWords) list += gbk(w.utf8) + "\n";
    return list;
}

// The entry as the lists store it and the pages name it: ASCII lower-cased.
std::string Stored(const Word& w) {
    std::string s = gbk(w.utf8);
    AsciiLower(s);
    return s;
}

std::string PercentEncoded(const std::string& bytes) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// One page per word and form: /NAME-gbk.html and /NAME-utf8.html.
HttpdOptions PagesOfEachWord(const std::string& ini, std::map<std::string, std::string> conf_files) {
    HttpdOptions o;
    o.ini = ini;
    o.conf_files = std::move(conf_files);
    o.extra_conf = "SetOutputFilter o-qiv-resource-1\n";
    for (const Word& w : kWords) {
        o.site_files[std::string(w.name) + "-gbk.html"] = "<p>x" + gbk(w.utf8) + "x</p>";
        o.site_files[std::string(w.name) + "-utf8.html"] = "<p>x" + w.utf8 + "x</p>";
    }
    return o;
}

const std::string kPostTemplate = "<p>refused: {!postkey!}</p>";
const std::string kGetTemplate = "<p>refused: {!getkey!}</p>";

// Block lists hold the words one list at a time: a hit in an earlier list
// would hide whether a later one finds them.
TEST(KeywordForms, PostBodiesAreRefusedInBothFormsByOrdinaryAndSmartLists) {
    for (const char* list : {"postkeycex.txt", "postkeyc.txt"}) {
        HttpdOptions o;
        o.ini = "BlockPostKeyWord=1\n";
        o.conf_files = {{list, WordList()}, {"postshow.txt", kPostTemplate}};
        o.extra_conf = "SetInputFilter i-qiv-resource-1\n";
        Httpd httpd(o);
        for (const Word& w : kWords) {
            const std::string page = strrepl2(kPostTemplate, Stored(w));
            const struct {
                const char* form;
                std::string body;
            } bodies[] = {
                {"GBK as sent", "text=x" + gbk(w.utf8) + "x"},
                {"GBK percent-encoded", "text=" + PercentEncoded(gbk(w.utf8))},
                {"UTF-8 percent-encoded", "text=" + PercentEncoded(w.utf8)},
                // Past the scans' short tail, at both parities.
                {"GBK deep in a long form", "text=" + std::string(40, 'a') + gbk(w.utf8) + std::string(40, 'a')},
                {"GBK deep in a long form, one on", "text=" + std::string(41, 'a') + gbk(w.utf8) + std::string(40, 'a')},
                {"UTF-8 deep in a long form", "text=" + std::string(40, 'a') + PercentEncoded(w.utf8) + std::string(40, 'a')},
                {"UTF-8 deep in a long form, one on",
                 "text=" + std::string(41, 'a') + PercentEncoded(w.utf8) + std::string(40, 'a')},
            };
            for (const auto& b : bodies) {
                auto response = httpd.request("POST", "/t/echo", b.body,
                                              {"Content-Type: application/x-www-form-urlencoded"});
                EXPECT_EQ(response.body, page) << list << " " << w.name << " " << b.form;
            }
        }
    }
}

TEST(KeywordForms, GetPagesAreRefusedInBothForms) {
    Httpd httpd(PagesOfEachWord("BlockGetKeyWord=1\n", {{"getkeyc.txt", WordList()}, {"getshow.txt", kGetTemplate}}));
    for (const Word& w : kWords) {
        for (const char* form : {"-gbk.html", "-utf8.html"}) {
            const std::string path = "/" + std::string(w.name) + form;
            EXPECT_EQ(httpd.get(path).body, strrepl(kGetTemplate, Stored(w))) << path;
        }
    }
}

TEST(KeywordForms, GetPagesAreMaskedInBothForms) {
    Httpd httpd(PagesOfEachWord("RepGetKeyWord=1\n", {{"getkeyd.txt", WordList()}}));
    for (const Word& w : kWords) {
        for (const std::string& form : {gbk(w.utf8), w.utf8}) {
            const std::string path = "/" + std::string(w.name) + (form == w.utf8 ? "-utf8.html" : "-gbk.html");
            EXPECT_EQ(httpd.get(path).body, "<p>x" + std::string(form.size(), '*') + "x</p>") << path;
        }
    }
}

}  // namespace
}  // namespace kestoval::test
