/*
 * Recovers the text of one received line in two steps: strict Base64 decoding, then an XOR with a
 * repeating key. Descramble runs both and holds no state between lines, so lines can be handled in
 * any order. KeyFromHex makes the raw key from its hex form, and the result is what the
 * constructor expects.
 */
#include "simlistener/CreativeGolfDescrambler.h"

#include <utility>

#include "config/SettingsFile.h"

namespace sevrin {
namespace {

// Returns -1 for '=' as well, which is how DecodeBase64 refuses padding in the wrong place.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

CreativeGolfDescrambler::CreativeGolfDescrambler(std::string key) : m_key(std::move(key)) {}

bool CreativeGolfDescrambler::Descramble(const std::string& line, std::string& text) const {
    // A key of another length fails every line here; the check also keeps the index i % kKeyBytes
    // inside m_key.
    if (m_key.size() != kKeyBytes) return false;
    if (!DecodeBase64(line, text)) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>(static_cast<unsigned char>(text[i]) ^
                                    static_cast<unsigned char>(m_key[i % kKeyBytes]));
    }
    return true;
}

bool CreativeGolfDescrambler::DecodeBase64(const std::string& in, std::string& out) {
    out.clear();
    if (in.size() % 4 != 0) return false;
    out.reserve(in.size() / 4 * 3);
    for (std::size_t i = 0; i < in.size(); i += 4) {
        const bool last = i + 4 == in.size();
        int padding = 0;
        // Only the last group may be padded. In "ab=c" the padding stays 0, so the '=' reaches
        // Base64Value and the line is refused.
        if (last) {
            if (in[i + 3] == '=') padding = in[i + 2] == '=' ? 2 : 1;
        }
        int v[4];
        for (int k = 0; k < 4 - padding; ++k) {
            v[k] = Base64Value(in[i + k]);
            if (v[k] < 0) return false;
        }
        for (int k = 4 - padding; k < 4; ++k) v[k] = 0;
        const unsigned bits = (static_cast<unsigned>(v[0]) << 18) |
                              (static_cast<unsigned>(v[1]) << 12) |
                              (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
        // Bits below the last whole byte must be zero in canonical Base64.
        if (padding == 1 && (bits & 0xFFu) != 0) return false;
        // "QQ==" gives bits 0x410000 and decodes to "A"; "QR==" gives 0x411000, whose leftover
        // bits are set, so it is refused.
        if (padding == 2 && (bits & 0xFFFFu) != 0) return false;
        out += static_cast<char>((bits >> 16) & 0xFF);
        if (padding < 2) out += static_cast<char>((bits >> 8) & 0xFF);
        if (padding < 1) out += static_cast<char>(bits & 0xFF);
    }
    return true;
}

bool CreativeGolfDescrambler::KeyFromHex(const std::string& hex, std::string& key) {
    // The length is checked before decoding, and key is left untouched on failure.
    if (!SettingsFile::IsHex(hex, 2 * kKeyBytes, true, true)) return false;
    key = SettingsFile::DecodeHex(hex);
    return true;
}

}  // namespace sevrin
