#include <gtest/gtest.h>

#include "core/gbk_texts.h"

namespace {

TEST(GbkTexts, LeaveTheCompilerAsGbkBytes) {
    EXPECT_EQ(kestoval::gbk::kFontSong, std::string_view("\xcb\xce\xcc\xe5"));
}

}  // namespace
