// The module's fixed Chinese texts, as the GBK bytes it sends and logs.
#pragma once

#include <string_view>

namespace kestoval::gbk {

extern const std::string_view kFontSong;  // "宋体"

}  // namespace kestoval::gbk
