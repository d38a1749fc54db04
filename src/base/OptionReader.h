#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sevrin {

// Walks a program's arguments as options, each "--name value" or
// "--name=value". What a name means, and the error lines, stay with the caller.
class OptionReader {
public:
    explicit OptionReader(const std::vector<std::string>& args) : m_args(args) {}

    // Moves to the next argument; false after the last.
    bool Next();
    // The argument up to its '=' when it starts with "--", else all of it.
    const std::string& Name() const { return m_name; }
    // The argument as given.
    const std::string& Argument() const { return m_argument; }
    bool HasInlineValue() const { return m_hasInline; }
    // The inline value, or else the following argument (which is then used
    // up); false when there is neither.
    bool TakeValue(std::string& value);

    // An optional minus sign and at most 18 decimal digits, within [min, max];
    // value is untouched when the text is anything else.
    static bool ParseNumber(const std::string& text, long long min, long long max,
                            long long& value);

private:
    const std::vector<std::string>& m_args;
    std::size_t m_index = 0;
    bool m_started = false;
    std::string m_argument;
    std::string m_name;
    std::string m_inline;
    bool m_hasInline = false;
};

}  // namespace sevrin
