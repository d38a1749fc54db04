/*
 * Pins how received text is made fit for one log line: control characters become escapes, and text
 * over the limit is cut with its full size in bytes appended. SingleLine leaves quotes and
 * backslashes alone, while QuotedLine escapes them and puts the text in quotes.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/LogText.h"

namespace sevrin {
namespace {

TEST(LogTextTest, ControlCharactersAreEscapedAndLongTextIsCut) {
    const std::string kilobyte(1024, 'a');
    // "以" is three bytes: placed across the limit it is left out whole.
    const std::string straddling = std::string(1022, 'a') + "以z";
    struct Case {
        const char* name;
        std::string text;
        std::string line;
    };
    const Case cases[] = {
        {"plain text is kept", R"({"Type":"Ball","Data":{"a":"b\"c"}})",
         R"({"Type":"Ball","Data":{"a":"b\"c"}})"},
        {"empty", "", ""},
        {"line breaks and tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
        {"other control characters", std::string("\x00\x01\x1B[2J\x7F", 7),
         "\\x00\\x01\\x1B[2J\\x7F"},
        {"UTF-8 and bytes above 0x7F are kept", "以太网 Ü \xFF\x80", "以太网 Ü \xFF\x80"},
        {"a backslash stays one", "C:\\x41", "C:\\x41"},
        {"exactly the limit", kilobyte, kilobyte},
        {"one byte over the limit", kilobyte + "b", kilobyte + "... (1025 bytes)"},
        {"cut counts the received bytes, not the escaped ones", std::string(2000, '\n'),
         [] {
             std::string s;
             // 1024 received line breaks become 2048 characters, so the output may be longer than
             // the limit.
             for (int i = 0; i < 1024; ++i) s += "\\n";
             return s + "... (2000 bytes)";
         }()},
        {"never inside a UTF-8 sequence", straddling, std::string(1022, 'a') + "... (1026 bytes)"},
        {"a huge message", std::string(30 * 1024 * 1024, 'x'),
         std::string(1024, 'x') + "... (31457280 bytes)"},
    };
    for (const Case& c : cases) EXPECT_EQ(SingleLine(c.text), c.line) << c.name;
}

TEST(LogTextTest, QuotedLineAlsoEscapesQuoteAndBackslash) {
    struct Case {
        std::string text;
        std::string line;
    };
    const Case cases[] = {
        {"", R"("")"},
        {" x\n", R"(" x\n")"},
        {R"({"n":"a\b"})", R"("{\"n\":\"a\\b\"}")"},
        {std::string(1030, 'q'), "\"" + std::string(1024, 'q') + "\"... (1030 bytes)"},
    };
    for (const Case& c : cases) EXPECT_EQ(QuotedLine(c.text), c.line) << c.text;
    // With a limit of 3 the closing quote follows the cut text, and the note on the size stands
    // outside the quotes.
    EXPECT_EQ(QuotedLine("abcdef", 3), R"("abc"... (6 bytes))");
}

}  // namespace
}  // namespace sevrin
