/*
 * Turns one value at a time into the text of a CSV cell; Text puts its apostrophe on before it
 * calls Field, so the mark ends up inside any quotes.
 */
#include "history/CsvFormat.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace sevrin {

std::string CsvFormat::Field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string CsvFormat::Text(std::string_view text) {
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        return Field("'" + std::string(text));
    }
    return Field(text);
}

// std::to_chars never looks at a locale: a German desktop still gets '.'.
std::string CsvFormat::Number(double value, int decimals) {
    if (!std::isfinite(value)) return {};
    char text[64];
    const auto [end, ec] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // In fixed notation 1e300 needs 301 digits, more than the buffer holds, and so gives an empty
    // cell just as NaN does.
    if (ec != std::errc()) return {};
    std::string result(text, end);
    // With two decimals -0.004 comes out as "-0.00" and loses its sign, while "-0.01" has a digit
    // other than zero and keeps it.
    if (result[0] == '-' && result.find_first_not_of("-0.") == std::string::npos) {
        result.erase(0, 1);
    }
    return result;
}

std::string CsvFormat::Digits(long long value, int width) {
    char text[24];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    std::string digits = ec == std::errc() ? std::string(text, end) : std::string();
    // The test comes first because the subtraction is unsigned and would wrap for a number already
    // wider than width; 7 at width 3 becomes "007".
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

}  // namespace sevrin
