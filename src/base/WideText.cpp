/*
 * Converts between UTF-8 and wide strings one code point at a time, each decoded from one side and
 * appended to the other. The width of wchar_t is settled at compile time, so surrogate pairs are
 * joined and split only where it has 16 bits. Bad input does not stop a conversion: it yields a
 * replacement character and decoding goes on.
 */
#include "base/WideText.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <type_traits>

namespace sevrin {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

void AppendUtf8(std::string& out, char32_t c) {
    // Lone surrogates and out-of-range units from WideToUtf8 end here, as UTF-8 has no valid form
    // for them.
    if (c > 0x10FFFF || IsSurrogate(c)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // Each trailing byte carries six bits: U+00E9 becomes C3 A9, from 0xC0 | 0x03 and 0x80 |
        // 0x29.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendWide(std::wstring& out, char32_t c) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (c >= 0x10000) {
            // Leaves 20 bits, ten for each half: U+1F600 gives 0xF600, written as D83D DE00.
            c -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (c >> 10));
            out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
            return;
        }
    }
    out += static_cast<wchar_t>(c);
}

// Decodes one UTF-8 sequence at i (advanced past it); rejects overlong forms,
// surrogates and values beyond U+10FFFF.
char32_t DecodeUtf8(const std::string& text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length = 0;
    char32_t c = 0;
    // The smallest value that needs this length; a lower one is overlong, as C0 80 is for zero.
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte on its own, or a byte that begins no sequence, is skipped alone.
        ++i;
        return kReplacement;
    }
    std::size_t k = 1;
    // Stops at the first byte that does not continue the sequence: E2 82 41 gives one U+FFFD, then
    // 'A'.
    for (; k < length; ++k) {
        if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80) break;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    if (k < length) {
        i += k;  // the broken sequence is one replacement; resume at the stray byte
        return kReplacement;
    }
    i += length;
    if (c < minimum || c > 0x10FFFF || IsSurrogate(c)) return kReplacement;
    return c;
}

}  // namespace

std::string WideToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Goes through the unsigned type of the same width, so that a signed 16-bit unit is not
        // sign-extended.
        char32_t c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
        if constexpr (sizeof(wchar_t) == 2) {
            // A high surrogate with no low one after it stays as it is, and AppendUtf8 replaces
            // it.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
                const char32_t low = static_cast<char16_t>(text[i + 1]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::wstring Utf8ToWide(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    // DecodeUtf8 advances i by at least one byte on every path, so the loop ends.
    for (std::size_t i = 0; i < text.size();) AppendWide(out, DecodeUtf8(text, i));
    return out;
}

std::wstring LowerCase(std::wstring text) {
    // Works unit by unit, so the length never changes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

}  // namespace sevrin
