// The operator's URL commands: the command digest, command lookup, the query
// of the data command and the fixed pages of both command handlers.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kestoval {

inline constexpr std::string_view kMonitorCmdPrefix = "/qivShowApacheLog/";
inline constexpr std::string_view kLogCmdPrefix = "/qivReadApacheLog/";
inline constexpr size_t kMaxCommandPath = 256;

// Markers the client looks for in an answer.
inline constexpr std::string_view kDataMarker = "qiv_iislog_90sayflasfj09sadflkhsaf890yasdihsad8f23vc988";
inline constexpr std::string_view kPasswordMarkerText =
    "\r\n<br><!--qiv_password_error_s9y09sady0hwewerlwer09swroiwer09werh988-->";
inline constexpr std::string_view kUnknownCmdMarkerText =
    "\r\n<!-- qiv_err_cmd_9asf9lksau09asdgfoiht3ashdfiasdfisoifyasoifya9s8foisafyioasdy98wio -->";

inline constexpr std::string_view PageEnd = "\r\n</body>\r\n</html>";

struct LocalDate {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;
};

// MD5 (RFC 1321) of the bytes. The core has none of its own: the module hands
// it APR-util's, tests the client's.
using Md5Function = std::array<uint8_t, 16> (*)(std::string_view bytes);

// 32 upper-case hex digits: MD5 of the lower-cased password, the salt and the date.
std::string ApacheCmdDigest(std::string_view password, const LocalDate& date, Md5Function md5);

// True for a path the handler of prefix takes: the prefix in any case, at most
// kMaxCommandPath bytes.
bool IsOwnCommandPath(std::string_view path, std::string_view prefix);

// When path begins with prefix + digest (ASCII case ignored; the digest
// compared in constant time), the text after them; else nothing. An empty
// password matches nothing.
std::optional<std::string_view> AuthorizeCommand(std::string_view path, std::string_view prefix,
                                                  std::string_view password, const LocalDate& date,
                                                  Md5Function md5);

enum class MonitorCommand { kDir, kScriptOn, kScriptOff, kStatusOn, kStatusOff, kRestart, kUnknown };
// Prefix tests in table order: "/dir/x" runs "/dir", "/status/1" is unknown.
MonitorCommand FindMonitorCommand(std::string_view command);

enum class LogCommand { kDir, kFile, kDel, kUnknown };
// path_size: the whole path's length; "/file/" counts only up to 255 bytes.
LogCommand FindLogCommand(std::string_view command, size_t path_size);

// The value of key in a form-encoded query ('+' is a space, %XX a byte), ASCII
// case of the key ignored; the first pair wins. The value is cut to
// capacity - 1 bytes.
std::optional<std::string> parse_form_from_string(std::string_view args, std::string_view key, size_t capacity);

// Blanks, a sign, the leading digits; 0 without digits; out-of-range values
// give the nearest 32-bit limit.
int32_t ParseQueryNumber(std::string_view text);

struct MonitorQuery {
    std::string showtype;     // "3": only rows of host dn
    std::string dn = "all";
    int32_t reftime = 50;     // milliseconds
    int32_t logreftime = 30;  // seconds
    int32_t shownum = 100;
};
// args may be null (no query): every default.
MonitorQuery ParseMonitorQuery(const char* args);

// A command answer: the log head, body's pieces in order, the page end.
std::string CommandPage(std::initializer_list<std::string_view> body);

// Pages shared by both handlers.
std::string PasswordErrorPage(bool with_marker);
std::string SwitchAnswerPage(MonitorCommand command);
std::string MonitorUnknownPage();

// Log files: names the listing shows, and names a file command accepts.
bool IsHourlyLogName(std::string_view name);
bool IsLogFileName(std::string_view name);
// One entry of the log list, linking with the day's digest.
void AppendLogLink(std::string& out, std::string_view digest, std::string_view name);

}  // namespace kestoval
