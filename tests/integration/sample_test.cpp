// The sample site's index promises what the firewall does to each of its links
// and example texts. Walked on the sample's own settings and pages, each
// promise must hold, and the index may make none that nothing here checks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "core/gbk_texts.h"
#include "core/pages.h"
#include "harness/httpd.h"

namespace kestoval::test {
namespace {

namespace fs = std::filesystem;

// The sample's directory, fixed when the tests are built; every sample file read here is found
// below it.
const fs::path kSample = KESTOVAL_SAMPLE_DIR;

// Maps each regular file anywhere below dir to its contents, keyed by its path relative to dir, so
// files in subdirectories keep their subdirectory in the key.
std::map<std::string, std::string> files_below(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), dir).string()] = Httpd::read_file(entry.path().string());
        }
    }
    return files;
}

// Builds the server settings from the sample's own conf and htdocs trees; when ini_from is given,
// its first occurrence in the ini is replaced by ini_to, e.g. RepGetKeyWord=0 by RepGetKeyWord=1
// to switch masking on.
HttpdOptions sample_options(const std::string& ini_from, const std::string& ini_to) {
    HttpdOptions o;
    o.conf_files = files_below(kSample / "conf");
    // at() throws when the sample has no kestoval.ini; it is then erased so that it is passed as
    // the ini alone and not also as a plain conf file.
    o.ini = o.conf_files.at("kestoval.ini");
    o.conf_files.erase("kestoval.ini");
    if (!ini_from.empty()) {
        size_t at = o.ini.find(ini_from);
        // Throwing here keeps a changed sample from being tested silently with settings that were
        // never switched.
        if (at == std::string::npos) throw std::runtime_error("sample ini lacks " + ini_from);
        o.ini.replace(at, ini_from.size(), ini_to);
    }
    o.site_files = files_below(kSample / "htdocs");
    // Only the sample's own pages run: the test handlers stay out.
    o.test_module = false;
    o.servers = 1;
    o.threads_per_child = 150;
    // Lets .cgi files in the document root run as CGI, so the form can post to echo.cgi, and sets
    // the module's input and output filters for every request.
    o.extra_conf =
        "<Directory \"" + Httpd::doc_root() + "\">\n  AddHandler cgi-script .cgi\n</Directory>\n"
        "SetInputFilter i-qiv-resource-1\nSetOutputFilter o-qiv-resource-1\n";
    return o;
}

// The index as the demo serves it: the port it runs on filled in.
std::string index_for(int port) {
    std::string index = Httpd::read_file((kSample / "htdocs" / "index.html").string());
    // Replaces every @PORT@ marker, 6 characters long, one at a time; each search starts again
    // from the front, which ends because a port's digits never form the marker.
    for (size_t at; (at = index.find("@PORT@")) != std::string::npos;) index.replace(at, 6, std::to_string(port));
    return index;
}

// The index is rewritten only after the server is built, because its port is known only then; the
// chmod makes echo.cgi executable so the cgi-script handler can run it.
std::unique_ptr<Httpd> start_sample(const std::string& ini_from = "", const std::string& ini_to = "") {
    auto httpd = std::make_unique<Httpd>(sample_options(ini_from, ini_to));
    ::chmod((Httpd::doc_root() + "echo.cgi").c_str(), 0755);
    std::ofstream(Httpd::doc_root() + "index.html", std::ios::binary | std::ios::trunc) << index_for(httpd->port());
    return httpd;
}

// The text a browser shows for HTML: named and decimal character references
// decoded (the index writes its keywords with the latter, so that the page
// itself does not hold them).
std::string unescape_html(const std::string& text) {
    // Only these four names and decimal references are decoded; anything else, such as &nbsp; or a
    // hexadecimal reference, stays as written.
    static const std::regex kRef("&(lt|gt|quot|amp|#[0-9]+);");
    std::string out;
    size_t from = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), kRef), end; it != end; ++it) {
        out += text.substr(from, static_cast<size_t>(it->position()) - from);
        const std::string name = (*it)[1].str();
        // A decimal reference becomes one byte: &#36; gives '$'.
        if (name[0] == '#') out += static_cast<char>(std::stoi(name.substr(1)));
        else out += name == "lt" ? "<" : name == "gt" ? ">" : name == "quot" ? "\"" : "&";
        // Moving past the match means the text between two matches is copied exactly once:
        // "a&lt;b" gives "a<b".
        from = static_cast<size_t>(it->position() + it->length());
    }
    return out + text.substr(from);
}

// Every link target and every <code> text of the index; the text that each
// button of the index sends must be one of the latter.
std::set<std::string> promises_of_index(const std::string& index) {
    std::set<std::string> found;
    // A link contributes its href as written and a code element its decoded text; both go into one
    // set, so a text shown twice counts once.
    static const std::regex kItem("<a href=\"([^\"]+)\"|<code>([^<]+)</code>");
    for (std::sregex_iterator it(index.begin(), index.end(), kItem), end; it != end; ++it) {
        found.insert((*it)[1].matched ? (*it)[1].str() : unescape_html((*it)[2].str()));
    }
    static const std::regex kButton("<input type=\"hidden\" name=\"text\" value=\"([^\"]*)\">");
    for (std::sregex_iterator it(index.begin(), index.end(), kButton), end; it != end; ++it) {
        // A button sending something the page does not show would send a text that no promise
        // checks.
        EXPECT_TRUE(found.count(unescape_html((*it)[1].str()))) << "a button sends what the page does not show: "
                                                                 << (*it)[1].str();
    }
    return found;
}

// Encodes a form value the urlencoded way: letters, digits, '-', '_' and '.' stay, a space becomes
// '+', every other byte becomes %XX in upper case, so "ca$ino" gives "ca%24ino", the text the echo
// must then hold.
std::string form_value(const std::string& text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Records of one keyword with one verdict in all of the hourly log.
size_t records(const std::string& keyword, std::string_view verdict) {
    // Joins all log files, finds every keyword line (the blocked or recorded prefix, the keyword,
    // CRLF) and counts those whose next line holds the verdict; only the two blocked verdicts pick
    // the blocked prefix.
    std::string all;
    for (const auto& name : Httpd::log_files()) all += Httpd::read_file(Httpd::log_dir() + name);
    const bool blocked = verdict == gbk::kLogVerdictPostBlocked || verdict == gbk::kLogVerdictGetBlocked;
    const std::string line = std::string(blocked ? gbk::kLogKeywordBlocked : gbk::kLogKeywordRecorded) + keyword + "\r\n";
    size_t count = 0;
    // The search resumes one byte after each hit, so each record is counted once.
    for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1)) {
        size_t next = at + line.size();
        // The next line runs up to the following CRLF; with none left, the rest of the log is
        // taken.
        count += all.substr(next, all.find("\r\n", next) - next).find(verdict) != std::string::npos;
    }
    return count;
}

// One expected behaviour: the request to send and what must come back; when answer is set the
// whole body must equal it, otherwise holds must appear in it, and a non-empty keyword must leave
// exactly one new record with the verdict.
struct Promise {
    std::string method;  // GET, POST (a text sent with the form) or PUT
    std::string path;
    std::string text;                       // POST: the form's text
    std::function<std::string()> answer;    // the whole body expected...
    std::string holds;                      // ...or a text it must hold
    std::string keyword;                    // a log record it leaves, if any
    // Only views its text; here it is always one of the gbk verdict constants.
    std::string_view verdict;

    Promise(std::string method_, std::string path_, std::string text_, std::function<std::string()> answer_,
            std::string holds_ = "", std::string keyword_ = "", std::string_view verdict_ = {})
        : method(std::move(method_)), path(std::move(path_)), text(std::move(text_)), answer(std::move(answer_)),
          holds(std::move(holds_)), keyword(std::move(keyword_)), verdict(verdict_) {}
};

// Reads one file of the sample's conf directory, from which the expected refusal pages are built.
std::string template_of(const char* name) { return Httpd::read_file((kSample / "conf" / name).string()); }

// Checks both ways that the promise table and the index agree, then sends each promised request
// and compares the answer and the log records it leaves.
TEST(Sample, EveryPromiseOfTheIndexHolds) {
    auto httpd = start_sample();
    // A refused post is expected to be postshow.txt with the hit entry filled in; a hyphen or a
    // space between the parts is expected to hit forbiddenword, while forbidden_word is expected
    // to hit its own entry.
    const auto refused_post = [](const char* keyword) {
        return [keyword] { return strrepl2(template_of("postshow.txt"), keyword); };
    };
    const std::map<std::string, Promise> promises = {
        {"/news.html", {"GET", "/news.html", "", nullptr, "a badword was said near the casino", "casino",
                        gbk::kLogVerdictGetRecorded}},
        {"/notice.html", {"GET", "/notice.html", "", [] { return strrepl(template_of("getshow.txt"), "forbiddenword"); },
                          "", "forbiddenword", gbk::kLogVerdictGetBlocked}},
        {"/news.html?id=1+union+select+name+from+users",
         {"GET", "/news.html?id=1+union+select+name+from+users", "", [] { return BlockSqlPage("*select*from*"); }}},
        {"/backup.bak", {"GET", "/backup.bak", "", [] { return BlockFilePathPage("*.bak"); }}},
        {"/private/notes.txt", {"GET", "/private/notes.txt", "", [] { return BlockFilePathPage("*/private/*"); }}},
        {"/form.html", {"GET", "/form.html", "", nullptr, "action=\"/echo.cgi\""}},
        {"hello", {"POST", "/echo.cgi", "hello", nullptr, "text=hello"}},
        {"a forbidden-word", {"POST", "/echo.cgi", "a forbidden-word", refused_post("forbiddenword"), "",
                              "forbiddenword", gbk::kLogVerdictPostBlocked}},
        {"forbidden word", {"POST", "/echo.cgi", "forbidden word", refused_post("forbiddenword"), "", "forbiddenword",
                            gbk::kLogVerdictPostBlocked}},
        {"forbidden_word", {"POST", "/echo.cgi", "forbidden_word", refused_post("forbidden_word"), "",
                            "forbidden_word", gbk::kLogVerdictPostBlocked}},
        {"casino", {"POST", "/echo.cgi", "casino", nullptr, "text=casino", "casino", gbk::kLogVerdictPostRecorded}},
        {"ca$ino", {"POST", "/echo.cgi", "ca$ino", nullptr, "text=ca%24ino", "ca$ino", gbk::kLogVerdictPostRecorded}},
        {"<?php eval($_POST[cmd]);?>", {"POST", "/echo.cgi", "<?php eval($_POST[cmd]);?>", [] { return BlockMumaPage(); }}},
        {"<iframe src=http://x.invalid/ width=0 height=0></iframe>",
         {"POST", "/echo.cgi", "<iframe src=http://x.invalid/ width=0 height=0></iframe>",
          [] { return BlockGuamaPage(); }}},
        {"curl -X PUT http://127.0.0.1:" + std::to_string(httpd->port()) + "/",
         {"PUT", "/", "", [] { return ReqMetPage("PUT"); }}},
    };
    // The masking switch is listed in the index, but it needs a server started with other
    // settings, so here it is only checked to be present.
    const std::string kMasking = "RepGetKeyWord=1";

    std::set<std::string> index = promises_of_index(httpd->get("/").body);
    for (const auto& [key, promise] : promises) EXPECT_TRUE(index.count(key)) << "no longer in the index: " << key;
    for (const auto& key : index) {
        if (key == kMasking) continue;  // a server of its own, below
        auto found = promises.find(key);
        if (found == promises.end()) {
            ADD_FAILURE() << "the index promises something nothing checks: " << key;
            continue;
        }
        const Promise& p = found->second;
        // Counting before and after, not in absolute terms, keeps earlier hits on the same
        // keyword, such as forbiddenword by three posts and notice.html, from disturbing the
        // count.
        size_t before = p.keyword.empty() ? 0 : records(p.keyword, p.verdict);
        // A POST sends the form's text as a urlencoded "text=" body; the other methods send none.
        auto response = p.method == "POST"
                            ? httpd->request("POST", p.path, "text=" + form_value(p.text),
                                             {"Content-Type: application/x-www-form-urlencoded"})
                            : httpd->request(p.method, p.path);
        // Refusals and block pages are also expected with status 200.
        EXPECT_EQ(response.status, 200) << key;
        if (p.answer) {
            EXPECT_EQ(response.body, p.answer()) << key;
        } else {
            EXPECT_NE(response.body.find(p.holds), std::string::npos) << key << ": " << response.body;
        }
        if (!p.keyword.empty()) {
            EXPECT_EQ(records(p.keyword, p.verdict), before + 1) << key;
        }
    }
    ASSERT_TRUE(index.count(kMasking));
}

// The index quotes every example, yet neither the checks nor masking touch
// it, and it leaves no record.
TEST(Sample, TheIndexIsServedAsItIs) {
    // The sample's ini must hold RepGetKeyWord=0, since it is replaced on both rounds; the first
    // round merely swaps it for itself.
    for (const char* rep : {"RepGetKeyWord=0", "RepGetKeyWord=1"}) {
        auto httpd = start_sample("RepGetKeyWord=0", rep);
        const std::string index = index_for(httpd->port());
        // Makes sure every marker was filled in, so that the comparisons below check the index the
        // demo really serves.
        EXPECT_EQ(index.find("@PORT@"), std::string::npos);
        for (const char* path : {"/", "/index.html"}) {
            auto response = httpd->get(path);
            EXPECT_EQ(response.status, 200) << rep << " " << path;
            EXPECT_EQ(response.body, index) << rep << " " << path;
        }
        for (const auto& name : Httpd::log_files()) {
            const std::string log = Httpd::read_file(Httpd::log_dir() + name);
            // No record of either kind may appear, whatever masking is set to: serving the index
            // hits no entry.
            EXPECT_EQ(log.find(gbk::kLogKeywordRecorded), std::string::npos) << rep << ": " << log;
            EXPECT_EQ(log.find(gbk::kLogKeywordBlocked), std::string::npos) << rep << ": " << log;
        }
    }
}

// With masking on, the badword is expected as seven asterisks, its own length, while casino stays
// as it is; notice.html is served with its text instead of being refused, and neither page leaves
// a log record.
TEST(Sample, MaskingModeMasksAndNeitherRecordsNorRefuses) {
    auto httpd = start_sample("RepGetKeyWord=0", "RepGetKeyWord=1");
    auto news = httpd->get("/news.html");
    EXPECT_NE(news.body.find("a ******* was said near the casino"), std::string::npos) << news.body;
    auto notice = httpd->get("/notice.html");
    EXPECT_NE(notice.body.find("forbidden-word"), std::string::npos) << notice.body;
    EXPECT_EQ(records("casino", gbk::kLogVerdictGetRecorded), 0u);
    EXPECT_EQ(records("forbiddenword", gbk::kLogVerdictGetBlocked), 0u);
}

}  // namespace
}  // namespace kestoval::test
