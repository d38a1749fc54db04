/*
 * Checks conversion between wide strings and UTF-8: valid text both ways and against known bytes,
 * then malformed input, which becomes U+FFFD.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/WideText.h"

namespace sevrin {
namespace {

// U+FFFD as its three UTF-8 bytes.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(WideTextTest, WideAndUtf8RoundTrip) {
    const std::wstring texts[] = {L"", L"eth0", L"以太网 2", L"Ünïcode ™", L"\U0001F3CC golf"};
    for (const std::wstring& text : texts) EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
    EXPECT_EQ(WideToUtf8(L"以太网"), "\xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91");
    EXPECT_EQ(WideToUtf8(L"\U0001F3CC"), "\xF0\x9F\x8F\x8C");
    EXPECT_EQ(WideToUtf8(L"\u00E9"), "\xC3\xA9");
}

TEST(WideTextTest, InvalidInputBecomesTheReplacementCharacter) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    // A malformed sequence gives one U+FFFD however many bytes it has: ED A0 80 yields one, not
    // three. The first literal is split because \xFFb would be read as one hex escape.
    const Case cases[] = {
        {"a\xFF"
         "b",
         L"a\uFFFDb"},
        {"\xE4\xBB", L"\uFFFD"},  // cut short at the end
        {"\xE4\xBB"
         "x",
         L"\uFFFDx"},                     // cut short before an ASCII byte
        {"\xC0\xAF", L"\uFFFD"},          // overlong '/'
        {"\xED\xA0\x80", L"\uFFFD"},      // a surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD"},  // beyond U+10FFFF
        {"\x80", L"\uFFFD"},              // a stray continuation byte
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.utf8;
    // Only a 32-bit wchar_t can hold 0x110000 in one unit.
    if constexpr (sizeof(wchar_t) == 4) {
        EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), kReplacement);
        EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), kReplacement);
    }
}

}  // namespace
}  // namespace sevrin
