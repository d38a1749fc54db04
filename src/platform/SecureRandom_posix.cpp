/*
 * Fills a string of the asked length from OpenSSL's RAND_bytes and throws on any result but 1, its
 * success value.
 */
#include "platform/SecureRandom.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace sevrin::platform {

std::string SecureRandomBytes(std::size_t count) {
    std::string bytes(count, '\0');
    if (count > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        throw std::runtime_error("the system's random source gave no bytes");
    }
    return bytes;
}

}  // namespace sevrin::platform
