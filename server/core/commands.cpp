/*
 * Implements the operator's URL commands. A path is taken when it starts with a prefix and an MD5
 * digest of the password, salt and date; the rest names a command, matched by prefix. Form queries
 * are unescaped and parsed into the monitor's settings. Answer pages are built from the log head,
 * the fixed texts and the page end.
 */
#include "core/commands.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "core/gbk_texts.h"
#include "core/hourly_log.h"
#include "core/text.h"
#include "kestoval/build_settings.h"

namespace kestoval {
namespace {

// '+' to blank, then %XX to its byte; a NUL ends the text, as it would end
// the C string the server works on.
std::string unescape(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '+') c = ' ';
    }
    out.resize(UrlUnescape(out.data(), out.size()));
    // find returns npos when there is no NUL, and min then keeps the whole text.
    out.resize(std::min(out.size(), out.find('\0')));
    return out;
}

}  // namespace

std::string ApacheCmdDigest(std::string_view password, const LocalDate& date, Md5Function md5) {
    std::string text;
    text.reserve(password.size() + 16);
    // Only ASCII case is folded, so the password matches in any ASCII case.
    for (char c : password) text.push_back(AsciiToLower(c));
    text.append(KESTOVAL_DIGEST_SALT);
    char day[32];
    // The date goes in as a four-digit year, a two-digit month and a two-digit day, joined by '-'.
    snprintf(day, sizeof day, "%4.4d-%2.2d-%2.2d", date.year, date.month, date.day);
    text.append(day);
    const std::array<uint8_t, 16> digest = md5(text);
    // Room for 32 hex digits and the NUL.
    char hex[33];
    return hextocstr(digest.data(), hex, digest.size());
}

bool IsOwnCommandPath(std::string_view path, std::string_view prefix) {
    return path.size() <= kMaxCommandPath && StartsWithNoCase(path, prefix);
}

std::optional<std::string_view> AuthorizeCommand(std::string_view path, std::string_view prefix,
                                                  std::string_view password, const LocalDate& date,
                                                  Md5Function md5) {
    // With no password set, no digest is accepted, so every command is refused.
    if (password.empty()) return std::nullopt;
    std::string digest = ApacheCmdDigest(password, date, md5);
    // The length test comes first, so every index read in the loop below lies inside path.
    if (path.size() < prefix.size() + digest.size() || !StartsWithNoCase(path, prefix)) return std::nullopt;
    unsigned diff = 0;
    // Every digit is compared, with no early exit, so the time taken does not show where the first
    // difference lies.
    for (size_t i = 0; i < digest.size(); ++i) {
        diff |= static_cast<unsigned char>(AsciiToLower(path[prefix.size() + i]) ^ AsciiToLower(digest[i]));
    }
    if (diff != 0) return std::nullopt;
    // The path prefix, then the digest, then "/dir" gives "/dir".
    return path.substr(prefix.size() + digest.size());
}

MonitorCommand FindMonitorCommand(std::string_view command) {
    static const std::pair<std::string_view, MonitorCommand> kTable[] = {
        {"/dir", MonitorCommand::kDir},
        {"/script/1/", MonitorCommand::kScriptOn},
        {"/script/0/", MonitorCommand::kScriptOff},
        {"/status/1/", MonitorCommand::kStatusOn},
        {"/status/0/", MonitorCommand::kStatusOff},
        {"/restart", MonitorCommand::kRestart},
    };
    for (const auto& [text, cmd] : kTable) {
        if (StartsWithNoCase(command, text)) return cmd;
    }
    return MonitorCommand::kUnknown;
}

LogCommand FindLogCommand(std::string_view command, size_t path_size) {
    if (StartsWithNoCase(command, "/dir")) return LogCommand::kDir;
    // A longer "/file/" path matches neither "/del" nor anything else, so it gives kUnknown.
    if (path_size <= 255 && StartsWithNoCase(command, "/file/")) return LogCommand::kFile;
    if (StartsWithNoCase(command, "/del")) return LogCommand::kDel;
    return LogCommand::kUnknown;
}

std::optional<std::string> parse_form_from_string(std::string_view args, std::string_view key, size_t capacity) {
    while (!args.empty()) {
        size_t amp = args.find('&');
        std::string_view pair = args.substr(0, amp);
        // With no '&' left, this pair is the last one.
        args = amp == std::string_view::npos ? std::string_view() : args.substr(amp + 1);
        size_t eq = pair.find('=');
        if (pair.empty() || eq == std::string_view::npos) continue;
        std::string name = unescape(pair.substr(0, eq));
        // The key is compared after it is unescaped; equal length plus a prefix match means
        // equality with ASCII case ignored.
        if (name.size() != key.size() || !StartsWithNoCase(name, key)) continue;
        std::string value = unescape(pair.substr(eq + 1));
        if (capacity == 0) return std::string();
        // With capacity 32, a value keeps at most 31 bytes.
        if (value.size() > capacity - 1) value.resize(capacity - 1);
        return value;
    }
    return std::nullopt;
}

int32_t ParseQueryNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    // The limit is 2^31, so "-2147483648" still fits, while clamping at every digit keeps value
    // from overflowing.
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min(value * 10 + (text[i] - '0'), kLimit);
    }
    if (negative) return static_cast<int32_t>(-value);
    // "99999999999" gives 2147483647, and "-99999999999" gives -2147483648.
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

MonitorQuery ParseMonitorQuery(const char* args) {
    MonitorQuery q;
    if (args == nullptr) return q;
    std::string_view text(args);
    // Only the first 255 bytes of the query are searched, so a pair that starts after them is
    // never found.
    text = text.substr(0, 255);
    if (auto v = parse_form_from_string(text, "showtype", 32)) q.showtype = *v;
    if (auto v = parse_form_from_string(text, "dn", 256)) q.dn = *v;
    if (auto v = parse_form_from_string(text, "reftime", 64)) q.reftime = ParseQueryNumber(*v);
    if (auto v = parse_form_from_string(text, "logreftime", 64)) q.logreftime = ParseQueryNumber(*v);
    if (auto v = parse_form_from_string(text, "shownum", 64)) q.shownum = ParseQueryNumber(*v);
    return q;
}

std::string CommandPage(std::initializer_list<std::string_view> body) {
    std::string page(gbk::kLogHeadEx);
    for (std::string_view piece : body) page.append(piece);
    page.append(PageEnd);
    return page;
}

std::string PasswordErrorPage(bool with_marker) {
    // Without the marker, the empty view adds nothing to the page.
    return CommandPage({with_marker ? kPasswordMarkerText : std::string_view(), gbk::kPasswordHint});
}

std::string SwitchAnswerPage(MonitorCommand command) {
    switch (command) {
        case MonitorCommand::kScriptOn: return CommandPage({gbk::kScriptOnlySet});
        case MonitorCommand::kScriptOff: return CommandPage({gbk::kScriptAllSet});
        case MonitorCommand::kStatusOn: return CommandPage({gbk::kStatusOnSet});
        case MonitorCommand::kStatusOff: return CommandPage({gbk::kStatusOffSet});
        // kDir, kRestart and kUnknown get a page with an empty body.
        default: return CommandPage({});
    }
}

std::string MonitorUnknownPage() { return CommandPage({kUnknownCmdMarkerText, gbk::kMonitorUnknown}); }

bool IsHourlyLogName(std::string_view name) {
    constexpr std::string_view kExt = ".html";
    // The name needs four leading digits and the ".html" ending: "1234.html" passes, "12a4.html"
    // fails.
    if (name.size() < 4 || name.size() < kExt.size() || name.substr(name.size() - kExt.size()) != kExt) return false;
    for (size_t i = 0; i < 4; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    return true;
}

bool IsLogFileName(std::string_view name) {
    // No separators and no dot names, so the name is always a single path component.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

void AppendLogLink(std::string& out, std::string_view digest, std::string_view name) {
    // The escaped name serves as both the link path and its text; the link's path then gives kFile
    // in FindLogCommand.
    std::string escaped = HtmlEscape(name);
    out.append("<br><a href='").append(kLogCmdPrefix).append(digest).append("/file/");
    out.append(escaped).append("'>").append(escaped).append("</a>");
}

}  // namespace kestoval
