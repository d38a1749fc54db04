#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/StandardStream.h"

namespace sevrin::platform {
namespace {

// POSIX terminals and pipes take UTF-8: the line's bytes go out unchanged,
// whatever the locale, each line ended and flushed.
TEST(StandardStreamTest, WritesTheUtf8BytesAsTheyAreWithALineEnd) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const std::string chinese = "添加IP地址失败，错误代码: 50";
    WriteStandardStream(file, chinese);
    WriteStandardStream(file, "");
    WriteStandardStream(file, "a\xc5\x91z \xf0\x9f\x98\x80");
    std::rewind(file);
    std::string bytes;
    for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
    std::fclose(file);
    EXPECT_EQ(bytes, chinese + "\n\na\xc5\x91z \xf0\x9f\x98\x80\n");
}

}  // namespace
}  // namespace sevrin::platform
