#pragma once
// Base64 (RFC 4648), standard and URL-safe alphabets.

#include <string>
#include <string_view>

namespace support {

std::string base64_encode(std::string_view bytes);
// Standard alphabet, "=" padding required. Throws std::invalid_argument on any other
// character, a wrong length or misplaced padding.
std::string base64_decode(std::string_view text);

// "-" and "_" in place of "+" and "/".
std::string base64url_encode(std::string_view bytes, bool pad = true);
// URL-safe alphabet; the padding may be left out. Throws std::invalid_argument like
// base64_decode.
std::string base64url_decode(std::string_view text);

}  // namespace support
