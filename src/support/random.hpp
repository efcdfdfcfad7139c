#pragma once
// Randomness from the operating system's secure source (OpenSSL).

#include <cstddef>
#include <string>

namespace support {

// n random bytes. Throws std::runtime_error when the source fails.
std::string random_bytes(std::size_t n);
// A version-4 UUID in canonical form: 36 characters, lower-case hex in groups 8-4-4-4-12.
std::string uuid4();
// nbytes random bytes as URL-safe Base64 without padding.
std::string token_urlsafe(std::size_t nbytes = 32);
// nbytes random bytes as lower-case hex.
std::string token_hex(std::size_t nbytes = 32);

}  // namespace support
