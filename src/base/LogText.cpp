/*
 * Turns text of any content into one bounded piece of a log line. The cut is made on the raw bytes
 * and only the kept part is escaped, so the result can be longer than the limit: one control byte
 * may take four characters. Both public functions share this path.
 */
#include "base/LogText.h"

namespace sevrin {
namespace {

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where to cut: maxBytes, moved back to the start of a UTF-8 sequence that
// would otherwise be split (a sequence is at most four bytes long).
std::size_t CutAt(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    std::size_t cut = maxBytes;
    // Looks at the first byte left out: for the bytes 61 C3 A9 and a limit of 2 that is A9, so the
    // cut moves back to 1 and the split character goes whole.
    for (int back = 0; back < 3 && cut > 0 && IsContinuationByte(text[cut]); ++back) --cut;
    // Still on a continuation byte, the text is not valid UTF-8 here, and the plain limit serves.
    return IsContinuationByte(text[cut]) ? maxBytes : cut;
}

std::string Escape(std::string_view text, std::size_t maxBytes, bool quoted) {
    static const char kHex[] = "0123456789ABCDEF";
    const std::size_t cut = CutAt(text, maxBytes);
    std::string out;
    out.reserve(cut + (quoted ? 2 : 0));
    if (quoted) out += '"';
    for (std::size_t i = 0; i < cut; ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0x0F];
        } else if (quoted && (c == '"' || c == '\\')) {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    if (quoted) out += '"';
    if (cut < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

}  // namespace

std::string SingleLine(std::string_view text, std::size_t maxBytes) {
    return Escape(text, maxBytes, false);
}

std::string QuotedLine(std::string_view text, std::size_t maxBytes) {
    return Escape(text, maxBytes, true);
}

}  // namespace sevrin
