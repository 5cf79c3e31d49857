// Written in UTF-8; compiled with -fexec-charset=GBK, so every literal here is
// GBK in the object file. Keep only text constants in this file.
#include "core/gbk_texts.h"

// The log file's head and the command pages' head share their first lines
// and differ in font size (and the log's base target).
#define KESTOVAL_SERVER_LOG_HEAD_START \
    "<html>\r\n" \
    "<head>\r\n" \
    "<meta http-equiv=\"Content-Language\" content=\"zh-cn\">\r\n" \
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">\r\n" \
    "<title>服务器日志</title>\r\n" \
    "<style type=\"text/css\">\r\n" \
    "<!--\r\n" \
    "a { text-decoration: none }\r\n" \
    "a:link { text-decoration: none; color: blue }\r\n" \
    "a:visited { text-decoration: none; color: blue }\r\n" \
    "a:active { text-decoration: underline; color: #FF0000 }\r\n" \
    "a:hover { color: #FF0000; text-decoration: underline }\r\n"

namespace kestoval::gbk {

// The source file is UTF-8 but the stored bytes are GBK, so each Chinese character here is 2
// bytes, not 3: this font name is 4 bytes long.
const std::string_view kFontSong = "宋体";

// --- Block pages ---------------------------------------------------------
const std::string_view kFullWidthSpace = "　";

// Three title variants: firewall, professional website firewall and professional firewall.
const std::string_view kTitleFirewall = "Nuvaro Apache 网站防火墙";
const std::string_view kTitleProWebsiteFirewall = "Nuvaro Apache 网站专业级网站防火墙";
const std::string_view kTitleProFirewall = "Nuvaro Apache 网站专业级防火墙";

// Each Before/After pair is one sentence that a value fits between. Here it is the refused HTTP
// method in parentheses; next comes a URL length limit in characters, then the matched SQL or URL
// text, then the forbidden directory.
const std::string_view kReqMetBefore = "当前服务器不允许此HTTP方法(";
const std::string_view kReqMetAfter = ")，暂时无法访问！";
const std::string_view kUrlLenBefore = "当前URL超过";
const std::string_view kUrlLenAfter = "个字符，暂时无法访问！";
const std::string_view kBlockSqlBefore = "当前URL中包含特定的SQL或URL语句（";
const std::string_view kBlockSqlAfter = "），暂时无法访问！";
const std::string_view kBlockFilePathBefore = "当前试图访问特定的文件目录（";
const std::string_view kBlockFilePathAfter = "）而被防火墙禁止！";
// These two complete messages take no value: one for a one-line trojan, one for injected page
// malware in the sent content.
const std::string_view kBlockMuma = "当前发送的内容中可能包含“一句话”木马内容，暂时无法发送！";
const std::string_view kBlockGuama = "当前发送的内容中可能包含“网页挂马”内容，暂时无法发送！";
// The sentence takes the POST size limit in bytes between its halves.
const std::string_view kPostSizeBefore = "当前发送的内容超过";
const std::string_view kPostSizeAfter = "字节，暂时无法发送！";

}  // namespace kestoval::gbk

// --- Hourly firewall log ---
namespace kestoval::gbk {

// The log head closes the style block that the shared macro opens, at 9pt, and makes every link
// open in a new window.
const std::string_view kLogHead =
    KESTOVAL_SERVER_LOG_HEAD_START
    "body { font-family: 宋体; font-size: 9pt }\r\n"
    "td { font-family: 宋体; font-size: 9pt }\r\n"
    "-->\r\n"
    "</style>\r\n"
    "<base target=\"_blank\">\r\n"
    "</head>\r\n"
    "<body>\r\n";

// Opens a centered paragraph and a font tag and leaves both open; it ends with three non-breaking
// spaces.
const std::string_view kLogBannerTitle =
    "<p align='center'><font size = '3'>Nuvaro Apache / IIS 网站专业级防火墙系统&nbsp;&nbsp;&nbsp;";

// These labels line up index for index with kLogRowOff. Rows 7 and 9 are the smart POST keyword
// kinds and rows 8 and 10 are the plain ones.
const std::string_view kLogRowLabel[15] = {
    "查询脚本：",
    "GZip 设置：",
    "GET记录类关键字：",
    "GET拦截类关键字：",
    "GET替换类关键字：",
    "GET关键字白名单：",
    "POST大小限制：",
    "POST<font color='red'>智能</font>记录类关键字：",
    "POST<font color='blue'>普通</font>记录类关键字：",
    "POST<font color='red'>智能</font>拦截类关键字：",
    "POST<font color='blue'>普通</font>拦截类关键字：",
    "POST关键字白名单：",
    "POST IP 范围：",
    "URL与SQL拦截：",
    "目录拦截：",
};

// The text for a setting that is off names the kestoval.ini key that turns it on. Rows 0, 5 and 11
// are empty. The smart and plain rows share one key: 7 and 8 both name chkpostkeyword, and 9 and
// 10 both name blockpostkeyword.
const std::string_view kLogRowOff[15] = {
    "",
    "当前模块没有启用，由服务器或PHP程序中的设置决定；若要启用请在 kestoval.ini 文件中设置 disgzip = 1",
    "当前模块没有启用；若要启用请在 kestoval.ini 文件中设置 chkgetkeyword = 1",
    "当前模块没有启用；若要启用请在 kestoval.ini 文件中设置 blockgetkeyword = 1",
    "当前模块没有启用；若要启用请在 kestoval.ini 文件中设置 repgetkeyword = 1",
    "",
    "当前模块没有启用；若要启用请在 kestoval.ini 文件中设置 postsize = 限制大小",
    "当前模块没有启用；若要启用请在 kestoval.ini 文件中设置 chkpostkeyword = 1",
    "当前模块没有启用；若要启用请在 kestoval.ini 文件中设置 chkpostkeyword = 1",
    "当前模块没有启用；若要启用请在 kestoval.ini 文件中设置 blockpostkeyword = 1",
    "当前模块没有启用；若要启用请在 kestoval.ini 文件中设置 blockpostkeyword = 1",
    "",
    "当前模块没有启用；若要启用请在 kestoval.ini 文件中设置 postip = 1 或 postip = 2",
    "当前模块没有启用；若要启用请在 kestoval.ini 文件中设置 blocksql = 1<br>",
    "当前模块没有启用；若要启用请在 kestoval.ini 文件中设置 blockfilepath = 1<br>",
};

const std::string_view kLogGzipOn = "强制关闭网页 GZip 功能（disgzip = 1）";
const std::string_view kLogPostSizeBefore = "当前限制POST提交的数据大小为：";
// Starts with a space so the byte count does not run into the word after it.
const std::string_view kLogPostSizeAfter =
    " 字节；若要修改，请在 kestoval.ini 文件中设置 postsize = 限制大小";
// postip = 1 lists the addresses that are denied POST; postip = 2 lists the only ones allowed.
const std::string_view kLogPostIpDeny = "禁止这些IP地址进行POST发送信息（postip = 1）：";
const std::string_view kLogPostIpAllow = "只允许这些IP地址进行POST发送信息（postip = 2）：";

const std::string_view kLogKeywordBlocked = "本次拦截关键字：";
const std::string_view kLogKeywordRecorded = "本次记录关键字：";
// Each verdict prefix ends in an open bracket for the client address. Blocked verdicts are shown
// in red.
const std::string_view kLogVerdictPostBlocked = "[<font color = \"red\">已拦截</font>] POST From [";
const std::string_view kLogVerdictPostRecorded = "[已记录，未拦截] POST From [";
const std::string_view kLogVerdictGetBlocked = "[<font color = \"red\">已拦截</font>] GET From [";
const std::string_view kLogVerdictGetRecorded = "[已记录，未拦截] GET From [";

}  // namespace kestoval::gbk

namespace kestoval::gbk {

// --- Live table and command pages -------------------------------------------
const std::string_view kLiveStarted = "开始处理...";
const std::string_view kLiveSending = "发送数据...";
const std::string_view kLiveDone = "完成";

// Same head as kLogHead, but at 11pt and with no base target.
const std::string_view kLogHeadEx =
    KESTOVAL_SERVER_LOG_HEAD_START
    "body { font-family: 宋体; font-size: 11pt }\r\n"
    "td { font-family: 宋体; font-size: 11pt }\r\n"
    "-->\r\n"
    "</style>\r\n"
    "</head>\r\n"
    "<body>\r\n";
// Lists three things to check: the password in kestoval.ini, that the server's date matches the
// computer's, and otherwise setting a new password.
const std::string_view kPasswordHint =
    "\r\n<br><br><br><p>密码错误，请核对<br>①kestoval.ini 里的密码设置<br>②服务器日期与当前计算机日期是否一致"
    "<br>③如果仍然提示密码错误，请重新修改一个新密码或联系我们的客服人员！</p>";
const std::string_view kScriptOnlySet =
    "\r\n<br><br><br><p align=\"center\">设置成功，当前只记录 .html / .php / .cgi ... 等脚本，"
    "忽略其他 .rar / .zip / .mp3 ... 等脚本；请刷新页面！</p>";
const std::string_view kScriptAllSet =
    "\r\n<br><br><br><p align=\"center\">设置成功，当前记录所有脚本，如 .html / .php / .cgi / .jpg / .gif ... "
    "等脚本；请刷新页面！</p>";
const std::string_view kStatusOnSet = "\r\n<br><br><br><p align=\"center\">启用成功；请刷新页面！</p>";
const std::string_view kStatusOffSet = "\r\n<br><br><br><p align=\"center\">停止成功！</p>";
// Ends in a space, and kRestartDone starts with one, so the two join cleanly around what comes
// between them.
const std::string_view kRestartBegin = "<br><br><br><p align=\"center\">清除历史记录开始... ";
const std::string_view kRestartDone = " 成功！</p>\r\n";
const std::string_view kMonitorUnknown = "\r\n<p align=\"center\">未知命令！</p>";

const std::string_view kLogNotFound = "\r\n<br><br><br>--------- 未找到日志文件 ---------";
const std::string_view kLogStatError = "\r\n<p>查询文件时发生错误（apr_stat err）！</p>";
const std::string_view kLogFileNotFound = "\r\n<p>文件未找到！</p>";
const std::string_view kLogDelNone = "\r\n<br><br><br>--------- 未找到日志文件，或日志文件已经被删除 ---------";
// A per-file line is kLogDelFile, then the file name, then kLogDelOk or kLogDelFail.
const std::string_view kLogDelFile = "<br>文件 ";
const std::string_view kLogDelOk = " 删除成功！";
const std::string_view kLogDelFail = " 删除失败！";
const std::string_view kLogDelDone = "\r\n<br><br><br>--------- 操作完成 ---------";
const std::string_view kLogUnknown = "\r\n<p>未知命令！</p>";

}  // namespace kestoval::gbk
