#pragma once

#include <string>
#include <string_view>

namespace sevrin {

// The cells of the shot log as RFC 4180 and a spreadsheet read them, the same
// whatever the locale.
class CsvFormat {
public:
    // The text as one field: quoted, its quotes doubled, only when it holds a
    // separator, a quote or a line break.
    static std::string Field(std::string_view text);
    // Text from another program as one field: as Field, with an apostrophe
    // before a leading '=', '+', '-', '@', tab or carriage return, so that a
    // spreadsheet shows the text instead of running it as a formula.
    static std::string Text(std::string_view text);
    // Fixed decimals with '.'; empty for NaN and the infinities. A value that
    // rounds to zero is written without its sign ("-0.00" reads as a fault).
    static std::string Number(double value, int decimals);
    // A whole number, zero-padded to at least width digits.
    static std::string Digits(long long value, int width = 0);
    // The record's end, as RFC 4180 has it.
    static constexpr const char* kLineEnd = "\r\n";
};

}  // namespace sevrin
