// Written in UTF-8; compiled with -fexec-charset=GBK, so every literal here is
// GBK in the object file. Keep only text constants in this file.
#include "core/gbk_texts.h"

namespace kestoval::gbk {

const std::string_view kFontSong = "宋体";

}  // namespace kestoval::gbk
