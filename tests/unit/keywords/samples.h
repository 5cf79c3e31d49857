// Keyword texts the engine's tests share: GBK and UTF-8 bytes of a few
// Chinese characters.
#pragma once

#include <string>

namespace kestoval::test {

inline const std::string kZhongGbk = "\xd6\xd0";  // 中
inline const std::string kZhongUtf8 = "\xe4\xb8\xad";
inline const std::string kGuoGbk = "\xb9\xfa";  // 国
inline const std::string kGuoUtf8 = "\xe5\x9b\xbd";

}  // namespace kestoval::test
