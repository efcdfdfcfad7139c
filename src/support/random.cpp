/*
 * Takes bytes from OpenSSL's RAND_bytes and formats them: a version-4 UUID built by setting its
 * version and variant bits, then written as grouped hex, or tokens in URL-safe Base64 or hex.
 */
#include "support/random.hpp"

#include <limits>
#include <stdexcept>

#include <openssl/rand.h>

#include "support/base64.hpp"
#include "support/digest.hpp"

namespace support {

std::string random_bytes(std::size_t n) {
    std::string bytes(n, '\0');
    std::size_t done = 0;
    while (done < n) {
        // RAND_bytes takes an int length, so a larger request is filled in chunks of at most
        // INT_MAX bytes.
        const std::size_t step = std::min<std::size_t>(n - done, std::numeric_limits<int>::max());
        if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data() + done),
                       static_cast<int>(step)) != 1) {
            throw std::runtime_error("the secure random source failed");
        }
        done += step;
    }
    return bytes;
}

std::string uuid4() {
    std::string bytes = random_bytes(16);
    bytes[6] =
        static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) |
                                 0x80);  // RFC 4122 variant
    // Sixteen bytes give 32 hex digits, cut into groups of 8, 4, 4, 4 and 12.
    const std::string hex = to_hex(bytes);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

std::string token_urlsafe(std::size_t nbytes) {
    return base64url_encode(random_bytes(nbytes), false);
}

std::string token_hex(std::size_t nbytes) {
    return to_hex(random_bytes(nbytes));
}

}  // namespace support
