#include "core/pages.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "core/gbk_texts.h"
#include "core/text.h"
#include "kestoval/build_settings.h"

namespace kestoval {
namespace {

constexpr size_t kFillArea = 10240;  // work area of a template fill, zero included

// Walks GBK text one character at a time, so that escaping never touches the
// trail byte of a double-byte character (it may be '\\', '@' or a letter).
template <typename Emit>
void ForEachGbkChar(std::string_view text, Emit emit) {
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0x81 && lead <= 0xFE && i + 1 < text.size()) {
            unsigned char trail = static_cast<unsigned char>(text[i + 1]);
            if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) {
                emit(text.substr(i, 2));
                i += 2;
                continue;
            }
        }
        emit(text.substr(i, 1));
        ++i;
    }
}

// For a JavaScript string delimited by quote inside a script element: the
// value cannot end the string, and no "</script>" or line break can end the
// element or the line comment that the method page puts the alert in.
std::string ScriptString(std::string_view value, char quote) {
    std::string out;
    out.reserve(value.size());
    ForEachGbkChar(value, [&out, quote](std::string_view c) {
        unsigned char b = static_cast<unsigned char>(c[0]);
        if (c.size() == 1 && (b < 0x20 || b == 0x7F || b == '\\' || b == static_cast<unsigned char>(quote) ||
                              b == '<')) {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02x", b);
            out += esc;
        } else {
            out += c;
        }
    });
    return out;
}

// The one layout that every built-in page shares; msg_html goes into the page
// body, msg_script into the alert line.
std::string FixedBlockPage(std::string_view title, std::string_view msg_html, std::string_view msg_script,
                           bool alert_commented_out) {
    std::string page;
    page.reserve(1200 + title.size() + msg_html.size() + msg_script.size());
    auto line = [&page](std::initializer_list<std::string_view> parts) {
        for (std::string_view p : parts) page += p;
        page += "\r\n";
    };
    line({"<html>"});
    line({"<head>"});
    line({"<meta http-equiv=\"Content-Language\" content=\"zh-cn\">"});
    line({"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"});
    line({"<title>", title, " ", KESTOVAL_PRODUCT_HOST, "</title>"});
    line({"<style type=\"text/css\">"});
    line({"<!--"});
    line({"a            { text-decoration: none }"});
    line({"a:link       { text-decoration: none; color: blue }"});
    line({"a:visited    { text-decoration: none; color: blue }"});
    line({"a:active     { text-decoration: underline; color: #FF0000 }"});
    line({"a:hover      { color: #FF0000; text-decoration: underline }"});
    line({"body         { font-family: ", gbk::kFontSong, "; font-size: 9pt }"});
    line({"td           { font-family: ", gbk::kFontSong, "; font-size: 9pt }"});
    line({"--></style>"});
    line({"</head>"});
    line({"<body>"});
    line({"<p align=\"center\">", gbk::kFullWidthSpace, "</p>"});
    line({"<p align=\"center\">", gbk::kFullWidthSpace, "</p>"});
    line({"<p align=\"center\"><font size=\"3\">", msg_html, "</font></p>"});
    line({"<p>", gbk::kFullWidthSpace, "</p>"});
    line({"<p>  </p>"});
    line({"<script type=\"text/javascript\" language=\"javascript\">"});
    if (alert_commented_out) {
        line({"\t//window.alert (\"", msg_script, "\");"});
    } else {
        line({"\tif (top.location != self.location)"});
        line({"\t{"});
        line({"\t\twindow.alert ('", msg_script, "');"});
        line({"\t}"});
    }
    line({"\tdocument.execCommand(\"stop\");"});
    line({"</script>"});
    line({"</body>"});
    line({"</html>"});
    return page;
}

std::string Concat(std::string_view a, std::string_view b, std::string_view c) {
    std::string s;
    s.reserve(a.size() + b.size() + c.size());
    s += a;
    s += b;
    s += c;
    return s;
}

// A page whose message carries an outside value between two fixed texts.
std::string ValuePage(std::string_view title, std::string_view before, std::string_view value,
                      std::string_view after, bool alert_commented_out = false) {
    // The in-frames alert quotes with ', the commented-out one with ".
    const char quote = alert_commented_out ? '"' : '\'';
    return FixedBlockPage(title, Concat(before, HtmlEscape(value, HtmlQuotes::kKeep), after),
                          Concat(before, ScriptString(value, quote), after), alert_commented_out);
}

std::string NumberPage(std::string_view title, std::string_view before, int32_t number, std::string_view after) {
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(number));
    std::string msg = Concat(before, std::string_view(digits, static_cast<size_t>(n)), after);
    return FixedBlockPage(title, msg, msg, false);
}

// A template with every placeholder replaced, kept to the work area.
std::string FillPlaceholder(std::string_view tmpl, std::string_view placeholder, std::string_view value) {
    return ReplaceAll(tmpl, placeholder, value, kFillArea - 1);
}

}  // namespace

std::string ReqMetPage(std::string_view method) {
    return ValuePage(gbk::kTitleFirewall, gbk::kReqMetBefore, method, gbk::kReqMetAfter, true);
}

std::string UrlLenPage(int32_t limit) {
    return NumberPage(gbk::kTitleProWebsiteFirewall, gbk::kUrlLenBefore, limit, gbk::kUrlLenAfter);
}

std::string BlockSqlPage(std::string_view entry) {
    return ValuePage(gbk::kTitleProFirewall, gbk::kBlockSqlBefore, entry, gbk::kBlockSqlAfter);
}

std::string BlockFilePathPage(std::string_view entry) {
    return ValuePage(gbk::kTitleProFirewall, gbk::kBlockFilePathBefore, entry, gbk::kBlockFilePathAfter);
}

std::string BlockMumaPage() {
    return FixedBlockPage(gbk::kTitleProFirewall, gbk::kBlockMuma, gbk::kBlockMuma, false);
}

std::string BlockGuamaPage() {
    return FixedBlockPage(gbk::kTitleProFirewall, gbk::kBlockGuama, gbk::kBlockGuama, false);
}

std::string PostSizePage(int32_t limit) {
    return NumberPage(gbk::kTitleProFirewall, gbk::kPostSizeBefore, limit, gbk::kPostSizeAfter);
}

std::string strreplip(std::string_view tmpl, std::string_view client_ip) {
    return FillPlaceholder(tmpl, "{!postip!}", client_ip);
}

std::string strrepl2(std::string_view tmpl, std::string_view keyword) {
    return FillPlaceholder(tmpl, "{!postkey!}", keyword);
}

std::string strrepl(std::string_view tmpl, std::string_view keyword) {
    return FillPlaceholder(tmpl, "{!getkey!}", keyword);
}

std::optional<std::string> str_replace(std::string_view search, std::string_view replace, std::string_view subject,
                                       size_t nbuf) {
    if (search.empty() || replace.empty() || subject.empty() || nbuf == 0) return std::nullopt;
    return ReplaceAll(subject, search, replace, nbuf - 1);
}

}  // namespace kestoval
