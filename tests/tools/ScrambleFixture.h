#pragma once

#include <string>

namespace sevrin::test {

// The sending side of the Creative Golf scrambling, written independently of
// the listener's code: XOR with the 64-byte key, then Base64.
inline std::string ScrambleForTest(const std::string& text, const std::string& key) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes = text;
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= key[i % 64];
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (n > 1) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (n > 2) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        out += n > 2 ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// A fixed 64-byte key with every byte different, and its hex form.
inline std::string TestConnectorKey() {
    std::string key;
    for (int i = 0; i < 64; ++i) key += static_cast<char>(0x80 + i * 3);
    return key;
}

inline std::string TestConnectorKeyHex() {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : TestConnectorKey()) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return hex;
}

}  // namespace sevrin::test
