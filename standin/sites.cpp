/*
 * Answers as the client's outside services: member site pages and login check, the saved server
 * list, and the monitor and keyword-log command URLs, plus a control API under /__standin/ for
 * tests. handle takes mu_ for every request. Control paths go to control without being journaled.
 * Any other request is appended to journal_, matched against scripts_ in order, and otherwise
 * routed by site according to its path. Settings carries the configurable data: now_ is the live
 * copy that control and commands change, and start_ the one that reset restores. Command URLs
 * carry a digest, which is recomputed from now_ and today() and compared.
 */
#include "sites.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/Md5Digest.h"
#include "kestoval/build_settings.h"
#include "text.h"

namespace standin {
namespace {

// Markers that the client searches for in answers.
constexpr const char* kUserNameErr = "chkuserpass_username_err_sh89fhasdfsaiodfiosadhfioasflksfklasdhofhsadiofsadio";
constexpr const char* kPassWordErr = "chkuserpass_password_err_sdflkjslkoierljepowrgt094t34eieriouer90eo";
constexpr const char* kListNotLoggedIn = "user_login_err_sd890fyas0fsifhe09tysdghs908gyw08wyeghs3w4t";
constexpr const char* kListNotLoggedIn2 = "user_login_err_shfdisadfksajdfiweflkawjfwipoejlsajfiasoejfoi";
constexpr const char* kListOk = "ok_sdfhsalkjlshfdklysadoifwklehfoaisflskf";
constexpr const char* kMonitorPasswordErr = "qiv_password_error_s9y09sady0hwewerlwer09swroiwer09werh988";
constexpr const char* kMonitorCmdErr =
    "qiv_err_cmd_9asf9lksau09asdgfoiht3ashdfiasdfisoifyasoifya9s8foisafyioasdy98wio";
constexpr const char* kMonitorData = "qiv_iislog_90sayflasfj09sadflkhsaf890yasdihsad8f23vc988";
constexpr const char* kKeyWordPasswordErr = "password_err_s90dfusa00945lk3g5w4g543sd09fs9df";
constexpr const char* kKeyWordCmdErr = "cmd_err_sdf89saf98sadyf89sd6f98sdewhr9sd6fsey98wer988";
constexpr const char* kDynIpEnd = "<!--blockdynip_end_09gud09gd09gu09dsfgu09eru09er09erer988-->";
constexpr const char* kDynIpDelAllOk = "blockdynip_del_all_ok_09f0s9adfu09sadu09sdufs09d09sdu093twgearg";

constexpr const char* kIIsLogPrefix = "/qivReadIIsLog/";
constexpr const char* kKeyWordLogPrefix = "/qivReadKeyWordLog/";
constexpr size_t kMaxJournal = 2000;
constexpr int kMaxDelayMs = 120000;

// MD5 of the bytes as 32 lower-case hexadecimal digits.
std::string md5_hex(std::string_view bytes) {
    // Each digest byte gives two digits, high nibble first.
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t byte : velomin::Md5Digest(bytes)) {
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 15]);
    }
    return out;
}

// Digests as the IIS edition recomputes them: texts enter MD5 as their GBK
// bytes, every intermediate digest in lower case.
std::string app_digest(const std::string& user, const std::string& password) {
    // The trimmed user and password are joined before conversion, and no date enters, so this
    // digest stays the same every day.
    return md5_hex(to_gbk(trim_spaces(user) + trim_spaces(password)));
}

std::string iis_cmd_digest(const std::string& user, const std::string& password, const std::string& date) {
    // Three rounds: the lower-cased user with the password; then the digest salt followed by that
    // hex; then that hex, the salt and the date, so the result changes with today().
    std::string s1 = md5_hex(to_gbk(ascii_lower(trim_spaces(user)) + trim_spaces(password)));
    std::string s2 = md5_hex(KESTOVAL_DIGEST_SALT + s1);
    return md5_hex(s2 + KESTOVAL_DIGEST_SALT + date);
}

std::string site_digest(const std::string& kind, const std::string& key, const std::string& password,
                        const std::string& date) {
    // The site's key and password with the site salt give file_md5, which is then hashed with the
    // kind word in front and the digest salt and date after it.
    std::string file_md5 = md5_hex(to_gbk(trim_spaces(key) + trim_spaces(password) + KESTOVAL_SITE_SALT));
    return md5_hex(kind + file_md5 + KESTOVAL_DIGEST_SALT + date);
}

std::vector<std::vector<std::string>> parse_rows(const std::string& text) {
    // Blank lines are dropped and a trailing CR is cut, so CRLF and LF text parse alike. Each row
    // is its tab-separated fields, and rows may differ in field count.
    std::vector<std::vector<std::string>> rows;
    for (std::string line : split(text, "\n")) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        rows.push_back(split(line, "\t"));
    }
    return rows;
}

std::string join(const std::vector<std::string>& fields, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += sep;
        out += fields[i];
    }
    return out;
}

Response page(const std::string& title, const std::string& body_html, int status = 200) {
    // The title is escaped but body_html goes in as given, and the whole page is converted to GBK.
    Response r;
    r.status = status;
    r.body = to_gbk("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"><title>" +
                    html_escape(title) + "</title></head><body>" + body_html + "</body></html>");
    return r;
}

Response text_answer(const std::string& utf8, int status = 200) {
    Response r;
    r.status = status;
    r.body = to_gbk(utf8);
    return r;
}

Response plain(int status, const std::string& text) {
    Response r;
    r.status = status;
    r.content_type = "text/plain; charset=utf-8";
    r.body = text;
    return r;
}

int to_int(const std::string& s, int fallback) {
    // Falls back when the text does not parse or has anything after the number: "12" gives 12,
    // while "12x" and "" give fallback.
    try {
        size_t used = 0;
        int v = std::stoi(s, &used);
        return used == s.size() ? v : fallback;
    } catch (...) {
        return fallback;
    }
}

// Member site pages as the client names them, lower-cased: ASP sites ignore case.
const char* const kMemberPages[] = {
    "/kestoval/help.asp",
    "/userinfo/userlogin.asp",
    "/userinfo/newuserreg.asp",
    "/userinfo/usergetpass2.asp",
    "/kestoval/setupiischk.asp",
    "/kestoval/setupgetkey.asp",
    "/kestoval/setuppostkey.asp",
    "/kestoval/setuppostip.asp",
    "/kestoval/setupiisad.asp",
    "/kestoval/setupfilead.asp",
    "/kestoval/setupblockip.asp",
    "/kestoval/setupblockdir.asp",
    "/kestoval/setupblockurl.asp",
    "/kestoval/setupblocksql.asp",
    "/kestoval/setupdnbeian.asp",
    "/kestoval/setuprephtmlmmcode.asp",
    "/kestoval/setuprephtmltext.asp",
    "/kestoval/setuprephtmltextex.asp",
    "/kestoval/setupchkmmaction.asp",
    "/kestoval/modifykey.asp",
    "/kestoval/keygroup.asp",
    "/kestoval/dynip/userlist.asp",
    "/kestoval/dynip/useradd.asp",
    "/kestoval/setupiisuser.asp",
    "/kestoval/helpiislog2.asp",
    "/kestoval/helpviewapachelog2.asp",
    "/kestoval/helpapachelog.asp",
    "/kestoval/helpapachelog2.asp",
    "/kestoval/helpreadkeywordlog.asp",
    "/kestoval/helpreadkeywordlog2.asp",
    "/kestoval/iisloginfo.asp",
    "/kestoval/iislogusershow.asp",
    "/kestoval/iislogsetuser.asp",
    "/kestoval/iislogshowse.asp",
    "/kestoval/iislogget.asp",
};

// Pages that a pane opens with the member login posted.
const char* const kMemberOnlyPages[] = {
    "/kestoval/keygroup.asp",
    "/kestoval/dynip/userlist.asp",
    "/kestoval/setupiisuser.asp",
    "/kestoval/iisloginfo.asp",
};

}  // namespace

Settings::Settings() {
    // Index key 1 and, through the * entry, every domain share one site password by default, next
    // to sample monitor rows, blocked IP rows and two log pages.
    site_index["1"] = "site123";
    site_dn["*"] = "site123";
    iis_rows = parse_rows(
        "2024-05-06 10:00:01\t192.0.2.10\tGET\twww.example.com/index.asp?id=1\t1\t1250\t执行中\n"
        "2024-05-06 10:00:02\t192.0.2.11\tPOST\twww.example.com/login.asp?\t1\t80\t执行完成\n"
        "2024-05-06 10:00:03\t192.0.2.12\tGET\tbbs.example.com/list.php?page=2\t2\t4300\t读取数据\n");
    dynip_rows = parse_rows(
        "2024-05-06 10:00:01\t192.0.2.20\twww.example.com\t/login.asp\tid=1%27\t'\tSQL注入拦截\n"
        "2024-05-06 10:05:09\t192.0.2.21\tbbs.example.com\t/post.asp\tact=save\t木马\t木马代码拦截\n");
    logs["2024-05-06-10.htm"] =
        "<p>2024-05-06 10:00:01 192.0.2.20 www.example.com/login.asp 关键字：'</p>";
    logs["2024-05-06-11.htm"] = "<p>2024-05-06 11:12:13 192.0.2.21 bbs.example.com/post.asp 关键字：木马</p>";
}

void Settings::serve_at(int port) {
    // The row takes the IIS user and password in force at this call, so later config changes to
    // them do not reach it. A saved-servers setting keeps it from being built at all.
    if (!saved_servers_set)
        saved_servers = "1\t" + iis_user + "\t" + iis_password + "\t演示服务器\t127.0.0.1:" + std::to_string(port) + "\n";
}

bool Settings::apply(const std::string& key, const std::string& value) {
    if (key == "date") {
        // The date must be empty, meaning today's local date, or ten characters with '-' at
        // positions 4 and 7; the digits are not checked.
        if (!value.empty() && (value.size() != 10 || value[4] != '-' || value[7] != '-')) return false;
        date = value;
    } else if (key == "member-user") {
        member_user = value;
    } else if (key == "member-password") {
        member_password = value;
    } else if (key == "saved-servers") {
        saved_servers = value;
        saved_servers_set = true;
    } else if (key == "iis-user") {
        iis_user = value;
    } else if (key == "iis-password") {
        iis_password = value;
    } else if (key.rfind("site.index.", 0) == 0) {
        // 11 and 8 are the prefix lengths; domain keys are lower-cased so later lookups ignore
        // case.
        site_index[key.substr(11)] = value;
    } else if (key.rfind("site.dn.", 0) == 0) {
        site_dn[ascii_lower(key.substr(8))] = value;
    } else if (key == "iis-rows") {
        iis_rows = parse_rows(value);
    } else if (key == "dynip-rows") {
        dynip_rows = parse_rows(value);
    } else if (key.rfind("log.", 0) == 0 && key.size() > 4) {
        logs[key.substr(4)] = value;
    } else if (key == "no-logs") {
        logs.clear();
    } else if (key == "no-dynip") {
        dynip_rows.clear();
    } else if (key == "no-iis-rows") {
        iis_rows.clear();
    } else {
        return false;
    }
    return true;
}

std::string Sites::today() const {
    if (!now_.date.empty()) return now_.date;
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

Response Sites::handle(const Request& req) {
    // Control requests skip the journal and the scripts. Echo is not treated as control, so it is
    // journaled and can be scripted.
    if (istarts_with(req.path, "/__standin/") && !iequals(req.path, "/__standin/echo")) {
        std::lock_guard<std::mutex> lock(mu_);
        return control(req);
    }
    std::lock_guard<std::mutex> lock(mu_);
    // The journal keeps the newest kMaxJournal requests, dropping the oldest.
    if (journal_.size() >= kMaxJournal) journal_.erase(journal_.begin());
    journal_.push_back(req);
    // Scripts are tried in the order posted and the first match wins. An empty method matches any
    // method, and both prefix and exact path matches ignore case.
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
        if (!it->method.empty() && it->method != req.method) continue;
        bool match = it->prefix ? istarts_with(req.path, it->path) : iequals(req.path, it->path);
        if (!match) continue;
        Response r = it->answer;
        // A script posted with times 0 answers without limit; any other script is removed after
        // its last answer.
        if (it->times > 0 && --it->times == 0) scripts_.erase(it);
        return r;
    }
    return site(req);
}

Response Sites::control(const Request& req) {
    const std::string path = ascii_lower(req.path);
    // The journal is the only control answered to GET. Each entry gives the body's length before
    // its raw bytes, so a reader can frame binary bodies.
    if (path == "/__standin/journal" && req.method == "GET") {
        std::string out;
        for (const Request& e : journal_) {
            out += "entry\nmethod " + e.method + "\ntarget " + e.target + "\n";
            for (const auto& [k, v] : e.headers) out += "header " + k + ": " + v + "\n";
            out += "body " + std::to_string(e.body.size()) + "\n" + e.body + "\n";
        }
        Response r = plain(200, out);
        r.content_type = "application/octet-stream";
        return r;
    }
    if (req.method != "POST") return plain(405, "POST\n");
    if (path == "/__standin/journal/clear") {
        journal_.clear();
        return plain(200, "ok\n");
    }
    if (path == "/__standin/reset") {
        // Reset restores the starting settings and both flags, and empties the journal and the
        // scripts.
        journal_.clear();
        scripts_.clear();
        now_ = start_;
        recording_ = true;
        scripts_only_ = true;
        return plain(200, "ok\n");
    }
    if (path == "/__standin/config") {
        // Settings go to a copy first, so one bad key leaves now_ unchanged and is named in the
        // 400.
        Settings next = now_;
        for (const auto& [k, v] : parse_form(req.body)) {
            if (!next.apply(k, v)) return plain(400, "bad setting: " + k + "\n");
        }
        now_ = std::move(next);
        return plain(200, "ok\n");
    }
    if (path == "/__standin/script") {
        // Script parameters come from the query, and the scripted answer's body is this request's
        // body.
        auto q = parse_form(req.query);
        Script s;
        bool has_path = false;
        s.path = form_value(q, "path", &has_path);
        if (!has_path || s.path.empty() || s.path[0] != '/') return plain(400, "path\n");
        s.method = form_value(q, "method");
        s.prefix = form_value(q, "prefix") == "1";
        s.times = to_int(form_value(q, "times"), 1);
        std::string status = form_value(q, "status");
        // An empty status gives 200, and an unparsable one gives -1, which is refused; 0 is
        // accepted and makes the server close without answering. An empty delay gives 0; any other
        // must be 0 to kMaxDelayMs.
        s.answer.status = status.empty() ? 200 : to_int(status, -1);
        s.answer.delay_ms = to_int(form_value(q, "delay"), -1);
        if (form_value(q, "delay").empty()) s.answer.delay_ms = 0;
        if (s.times < 0 || s.answer.status < 0 || s.answer.status > 999 || s.answer.delay_ms < 0 ||
            s.answer.delay_ms > kMaxDelayMs) {
            return plain(400, "bad script\n");
        }
        std::string type = form_value(q, "type");
        if (!type.empty()) s.answer.content_type = type;
        s.answer.body = req.body;
        scripts_.push_back(std::move(s));
        return plain(200, "ok\n");
    }
    return plain(404, "unknown control\n");
}

Response Sites::site(const Request& req) {
    const std::string lpath = ascii_lower(req.path);
    if (lpath == "/__standin/echo") {
        // Method, target, headers and body each go escaped into an element with a fixed id.
        std::string html = "<pre id=\"method\">" + html_escape(req.method) + "</pre><pre id=\"target\">" +
                           html_escape(req.target) + "</pre><pre id=\"headers\">";
        for (const auto& [k, v] : req.headers) html += html_escape(k + ": " + v) + "\n";
        html += "</pre><pre id=\"body\">" + html_escape(req.body) + "</pre>";
        Response r;
        r.body = "<html><body>" + html + "</body></html>";  // the request's bytes as they came
        return r;
    }
    // The command prefixes match case-sensitively. The segment after the prefix is the digest,
    // trailing empty segments are dropped, and the rest are percent-decoded command words. For
    // /qivReadIIsLog/D/status/1/ the digest is D and the command is status, 1.
    for (const char* prefix : {kIIsLogPrefix, kKeyWordLogPrefix}) {
        if (req.path.rfind(prefix, 0) != 0) continue;
        std::vector<std::string> parts = split(std::string_view(req.path).substr(std::string(prefix).size()), "/");
        std::string digest = parts.front();
        parts.erase(parts.begin());
        while (!parts.empty() && parts.back().empty()) parts.pop_back();
        for (std::string& p : parts) p = percent_decode(p);
        if (prefix == kIIsLogPrefix) return iis_log(req, digest, parts);
        return keyword_log(req, digest, parts);
    }
    if (lpath == "/userinfo/chkuserpass.asp") return check_member(req);
    if (lpath == "/kestoval/dynip/userlisttxt.asp") return saved_server_list(req);
    if (lpath == "/iis.asp") {
        return page("软件下载", "<h1>软件下载</h1><p>客户端下载页面</p><p id=\"query\">" +
                                    html_escape(percent_decode(req.query)) + "</p>");
    }
    return member_page(req);
}

Response Sites::member_page(const Request& req) {
    const std::string lpath = ascii_lower(req.path);
    bool known = false;
    // The list holds lower-cased paths, so pages match whatever their case; anything else gets a
    // 404 page.
    for (const char* p : kMemberPages) known = known || lpath == p;
    if (!known) return page("404", "<h1>页面不存在</h1>", 404);

    std::string html = "<h1>" + html_escape(req.path) + "</h1><p id=\"query\">" + html_escape(req.query) + "</p>";
    bool member_only = false;
    for (const char* p : kMemberOnlyPages) member_only = member_only || lpath == p;
    if (member_only) {
        // A pane posts the login as GBK bytes, percent-encoded.
        auto form = parse_form(req.body);
        // The pane's form is compared with the GBK bytes of the member name and password.
        // check_member and saved_server_list compare the settings unconverted.
        bool ok = req.method == "POST" && form_value(form, "logintype") == "1" &&
                  iequals(form_value(form, "username"), to_gbk(now_.member_user)) &&
                  form_value(form, "password") == to_gbk(now_.member_password);
        html += ok ? "<p id=\"login\">会员 " + html_escape(now_.member_user) + " 已登录</p>"
                   : std::string("<p id=\"login\">请先登录会员系统</p>");
    }
    if (lpath.rfind("/kestoval/help", 0) == 0) {
        // A link that stays under the help page's prefix and one that leaves it.
        html += "<p><a id=\"stay\" href=\"" + html_escape(req.path) + "?page=2\">下一页</a> <a id=\"leave\" "
                "href=\"/Kestoval/help.asp\">使用说明</a></p>";
    }
    return page(req.path, html);
}

Response Sites::check_member(const Request& req) {
    // The member dialog sends its form UTF-8 encoded.
    auto form = parse_form(req.body);
    // The user name ignores ASCII case and the password must match exactly; each failure carries
    // its own marker in an HTML comment.
    if (!iequals(form_value(form, "username"), now_.member_user)) {
        return page("用户登录", std::string("<!--") + kUserNameErr + "--><p>用户名不存在</p>");
    }
    if (form_value(form, "password") != now_.member_password) {
        return page("用户登录", std::string("<!--") + kPassWordErr + "--><p>密码错误</p>");
    }
    return page("用户登录", "<p>登录成功</p>");
}

Response Sites::saved_server_list(const Request& req) {
    auto form = parse_form(req.body);
    bool has_user = false;
    std::string user = form_value(form, "username", &has_user);
    // A missing username or a logintype other than 1 gives the second not-logged-in marker, and
    // wrong credentials give the first. Success gives kListOk and then one tab-joined, CRLF-ended
    // line per saved server row.
    if (!has_user || form_value(form, "logintype") != "1") return text_answer(kListNotLoggedIn2);
    if (!iequals(user, now_.member_user) || form_value(form, "password") != now_.member_password) {
        return text_answer(kListNotLoggedIn);
    }
    std::string out = kListOk;
    for (const auto& row : parse_rows(now_.saved_servers)) out += join(row, "\t") + "\r\n";
    return text_answer(out);
}

Response Sites::iis_log(const Request&, const std::string& digest, const std::vector<std::string>& cmd) {
    const std::string date = today();
    auto refused = [] {
        return page("用户名或密码错误", std::string("<!--") + kMonitorPasswordErr + "--><p>用户名或密码错误</p>");
    };
    auto site_password = [this](const std::string& kind, const std::string& key, std::string& pw) {
        // Index keys are looked up as given. Dn keys are lower-cased and fall back to the * entry,
        // so any domain has a password by default.
        const auto& table = kind == "index" ? now_.site_index : now_.site_dn;
        auto it = table.find(kind == "index" ? key : ascii_lower(key));
        if (it == table.end() && kind == "dn") it = table.find("*");
        if (it == table.end()) return false;
        pw = it->second;
        return true;
    };
    auto site_ok = [&](const std::string& kind, const std::string& key) {
        std::string pw;
        return site_password(kind, key, pw) && digest == site_digest(kind, key, pw, date);
    };
    // The application digest has no date, unlike the site digests.
    const bool app_ok = digest == app_digest(now_.iis_user, now_.iis_password);
    const size_t n = cmd.size();

    // A word list matches only when it has as many words as the command, and an empty word matches
    // anything. is({"restart", "", ""}) matches restart/index/1 but not restart/index.
    auto is = [&](std::initializer_list<const char*> words) {
        if (words.size() != n) return false;
        size_t i = 0;
        for (const char* w : words) {
            if (*w && cmd[i] != w) return false;
            ++i;
        }
        return true;
    };
    if (is({"status", ""}) && (cmd[1] == "1" || cmd[1] == "0")) {
        if (!app_ok) return refused();
        recording_ = cmd[1] == "1";
        return page("OK", recording_ ? "<p>已开始处理IIS实时数据</p>" : "<p>已停止处理IIS实时数据</p>");
    }
    if (is({"script", ""}) && (cmd[1] == "1" || cmd[1] == "0")) {
        if (!app_ok) return refused();
        scripts_only_ = cmd[1] == "1";
        return page("OK", scripts_only_ ? "<p>只显示程序脚本</p>" : "<p>显示所有脚本</p>");
    }
    if (is({"restart", "app", "app"})) {
        if (!app_ok) return refused();
        now_.iis_rows.clear();
        return page("OK", "<p>已重新统计</p>");
    }
    if (is({"restart", "", ""}) && (cmd[1] == "index" || cmd[1] == "dn")) {
        if (!site_ok(cmd[1], cmd[2])) return refused();
        auto& rows = now_.iis_rows;
        for (auto it = rows.begin(); it != rows.end();) {
            // Dn restarts clear every row; index restarts clear only rows whose fifth field is the
            // key.
            bool mine = cmd[1] == "dn" || (it->size() > 4 && (*it)[4] == cmd[2]);
            it = mine ? rows.erase(it) : it + 1;
        }
        return page("OK", "<p>已重新统计</p>");
    }
    // viewiisapp needs NULL as its key. The third word is a minimum duration in milliseconds, and
    // an unparsable one gives 0.
    if (n == 4 && ((cmd[0] == "viewiisapp" && cmd[1] == "NULL") || cmd[0] == "viewiisindex" ||
                   cmd[0] == "viewiisdn")) {
        bool ok = cmd[0] == "viewiisapp" ? app_ok
                                         : site_ok(cmd[0] == "viewiisindex" ? "index" : "dn", cmd[1]);
        if (!ok) return refused();
        const int min_ms = to_int(cmd[2], 0);
        std::string out = kMonitorData;
        for (const auto& row : now_.iis_rows) {
            // Rows need at least seven fields. Index views keep only rows whose fifth field is the
            // key, and every view keeps only rows whose sixth field exceeds min_ms. With the
            // default rows, viewiisindex/1/1000/x keeps only the row of 1250.
            if (row.size() < 7) continue;
            if (cmd[0] == "viewiisindex" && row[4] != cmd[1]) continue;
            if (to_int(row[5], 0) <= min_ms) continue;
            out += join(row, "${!}$") + "\r\n";
        }
        return text_answer(out);
    }
    return page("指令错误", std::string("<!--") + kMonitorCmdErr + "--><p>未知指令</p>");
}

Response Sites::keyword_log(const Request&, const std::string& digest, const std::vector<std::string>& cmd) {
    const std::string base = std::string(kKeyWordLogPrefix) + digest;
    // The command shape is checked before the digest, so an unknown command gets the command
    // marker even with a wrong digest.
    const bool known = (cmd.size() == 1 && (cmd[0] == "dir" || cmd[0] == "del" || cmd[0] == "dynipshow" ||
                                            cmd[0] == "dynipdelall")) ||
                       (cmd.size() == 2 && cmd[0] == "file");
    if (!known) return page("指令错误", std::string("<!--") + kKeyWordCmdErr + "--><p>未知指令</p>");
    // The digest depends on the IIS user, the password and today's date, so a digest from another
    // day is refused.
    if (digest != iis_cmd_digest(now_.iis_user, now_.iis_password, today())) {
        return page("用户名或密码错误", std::string("<!--") + kKeyWordPasswordErr + "--><p>用户名或密码错误</p>");
    }
    const std::string& what = cmd[0];
    if (what == "dir") {
        // Listing links reuse the request's own digest and follow the map's key order.
        std::string html = "<p><a href=\"" + base + "/dir/\">刷新列表</a></p><ul>";
        for (const auto& [name, _] : now_.logs) {
            html += "<li><a href=\"" + base + "/file/" + html_escape(name) + "\">" + html_escape(name) + "</a></li>";
        }
        return page("防火墙日志", html + "</ul>");
    }
    if (what == "file") {
        auto it = now_.logs.find(cmd[1]);
        if (it == now_.logs.end()) return page("防火墙日志", "<p>日志文件不存在</p>");
        return page(cmd[1], it->second);
    }
    if (what == "del") {
        now_.logs.clear();
        return page("防火墙日志", "<p>防火墙日志已经删除</p>");
    }
    if (what == "dynipshow") {
        std::string out;
        // Blocked IP rows go out tab-joined with CRLF, then the end marker, which comes alone when
        // there are no rows.
        for (const auto& row : now_.dynip_rows) out += join(row, "\t") + "\r\n";
        return text_answer(out + kDynIpEnd);
    }
    // Only dynipdelall reaches here; every other known command has returned.
    now_.dynip_rows.clear();
    return page("动态拦截IP", std::string("<!--") + kDynIpDelAllOk + "--><p>已经删除所有动态拦截的IP地址</p>");
}

}  // namespace standin
