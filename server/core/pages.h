// Block pages: the seven built-in pages and the three operator templates.
// Every result is GBK bytes, ready to send as "text/html; charset=gb2312".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestoval {

// The content type of every page the module sends.
inline constexpr char kPageContentType[] = "text/html; charset=gb2312";

std::string ReqMetPage(std::string_view method);       // strReqMetMsg
std::string UrlLenPage(int32_t limit);                  // strUrlLenMsg
std::string BlockSqlPage(std::string_view entry);       // strBlockSQLMsg
std::string BlockFilePathPage(std::string_view entry);  // strBlockFilePathMsg
std::string BlockMumaPage();                            // strBlockMumaMsg
std::string BlockGuamaPage();                           // strBlockGuamaMsg
std::string PostSizePage(int32_t limit);                // strPostSizeMsg

// Template fills: every occurrence of the placeholder replaced, the result cut
// to 10239 bytes.
std::string strreplip(std::string_view tmpl, std::string_view client_ip);  // "{!postip!}"
std::string strrepl2(std::string_view tmpl, std::string_view keyword);     // "{!postkey!}"
std::string strrepl(std::string_view tmpl, std::string_view keyword);      // "{!getkey!}"

// Replace every occurrence of search; nothing when any text is empty. The
// result holds at most nbuf - 1 bytes.
std::optional<std::string> str_replace(std::string_view search, std::string_view replace,
                                       std::string_view subject, size_t nbuf);

}  // namespace kestoval
