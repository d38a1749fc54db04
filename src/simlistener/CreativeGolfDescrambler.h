#pragma once

#include <cstddef>
#include <string>

namespace sevrin {

// Undoes the Creative Golf line scrambling: each line is the standard Base64
// of the message text XORed byte by byte with a 64-byte connector key, the key
// index starting again at 0 for every line.
class CreativeGolfDescrambler {
public:
    static constexpr std::size_t kKeyBytes = 64;

    // key: the 64 key bytes (not hex).
    explicit CreativeGolfDescrambler(std::string key);

    // The text of one line (CR LF already removed). False when the line is not
    // canonical Base64 (wrong length, foreign character, misplaced padding or
    // padding bits set); then text is left unspecified.
    bool Descramble(const std::string& line, std::string& text) const;

    // Strict RFC 4648 Base64 decoding, as Descramble needs it.
    static bool DecodeBase64(const std::string& in, std::string& out);
    // 128 hex digits (either case) into the 64 key bytes; false otherwise.
    static bool KeyFromHex(const std::string& hex, std::string& key);

private:
    std::string m_key;
};

}  // namespace sevrin
