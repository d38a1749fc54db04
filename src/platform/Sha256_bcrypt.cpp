/*
 * Computes a digest through Windows CNG by opening a provider, feeding the input to a hash object
 * and writing the result as hex; a failed step gives an empty string.
 */
#include <windows.h>
// Needs the types of windows.h.
#include <bcrypt.h>

#include "platform/Sha256.h"

namespace sevrin::platform {

std::string Sha256Hex(const std::string& data) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(
            ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        return std::string();
    }
    unsigned char digest[32];
    BCRYPT_HASH_HANDLE hash = nullptr;
    // CNG takes lengths as ULONG: hash very long inputs in pieces.
    bool ok = BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    std::size_t done = 0;
    while (ok && done < data.size()) {
        const std::size_t left = data.size() - done;
        // An input of 0x50000000 bytes takes two rounds: 0x40000000 bytes, then the remaining
        // 0x10000000.
        const ULONG piece = left > 0x40000000 ? 0x40000000UL : static_cast<ULONG>(left);
        ok = BCRYPT_SUCCESS(::BCryptHashData(
            hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data() + done)), piece, 0));
        done += piece;
    }
    // Skipped after a failure, yet the handles are still released below before the result is
    // judged.
    ok = ok && BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest, sizeof(digest), 0));
    if (hash) ::BCryptDestroyHash(hash);
    ::BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!ok) return std::string();

    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(sizeof(digest) * 2);
    for (unsigned char byte : digest) {
        // High half first: byte 0x3f gives '3', then 'f'.
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0f];
    }
    return hex;
}

}  // namespace sevrin::platform
