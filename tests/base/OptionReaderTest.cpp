#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/OptionReader.h"

namespace sevrin {
namespace {

// Each option read as name, whether it had an inline value, and the value
// taken (or "<none>" when there was none to take).
std::vector<std::string> Walk(const std::vector<std::string>& args) {
    std::vector<std::string> seen;
    OptionReader reader(args);
    while (reader.Next()) {
        std::string value = "<none>";
        const std::string name = reader.Name();
        const bool hadInline = reader.HasInlineValue();
        const std::string argument = reader.Argument();
        if (!reader.TakeValue(value)) value = "<none>";
        seen.push_back(argument + " -> " + name + (hadInline ? " = " : " : ") + value);
    }
    return seen;
}

TEST(OptionReaderTest, SplitsInlineValuesAndTakesTheNextArgumentOtherwise) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {{}, {}},
        {{"--port", "80", "--bind=1.2.3.4"},
         {"--port -> --port : 80", "--bind=1.2.3.4 -> --bind = 1.2.3.4"}},
        // Only the first '=' splits; an empty inline value is still a value.
        {{"--a=b=c", "--e="}, {"--a=b=c -> --a = b=c", "--e= -> --e = "}},
        // A next argument is taken even when it looks like an option.
        {{"--x", "--y"}, {"--x -> --x : --y"}},
        // Nothing left to take.
        {{"--last"}, {"--last -> --last : <none>"}},
        // Only "--" names split at '='.
        {{"-h=1", "x=y"}, {"-h=1 -> -h=1 : x=y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.front());
        EXPECT_EQ(Walk(c.args), c.seen);
    }
}

TEST(OptionReaderTest, NumbersAreStrictDecimalWithinTheirRange) {
    struct Case {
        const char* text;
        long long min;
        long long max;
        bool ok;
        long long value;
    };
    const Case cases[] = {
        {"0", 0, 10, true, 0},
        {"10", 0, 10, true, 10},
        {"11", 0, 10, false, 0},
        {"-5", -5, 5, true, -5},
        {"-6", -5, 5, false, 0},
        {"999999999999999999", 0, 999999999999999999LL, true, 999999999999999999LL},
        {"1000000000000000000", 0, 999999999999999999LL, false, 0},  // 19 digits
        {"", 0, 10, false, 0},
        {"-", -10, 10, false, 0},
        {"+1", 0, 10, false, 0},
        {" 1", 0, 10, false, 0},
        {"1x", 0, 10, false, 0},
        {"0x1", 0, 10, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        long long value = 42;
        EXPECT_EQ(OptionReader::ParseNumber(c.text, c.min, c.max, value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 42);  // untouched on failure
    }
}

}  // namespace
}  // namespace sevrin
