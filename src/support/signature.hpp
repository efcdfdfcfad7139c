#pragma once
// Ed25519 signatures (OpenSSL): the one authenticity check for files the program downloads for
// itself, and the signing half for the tools and tests that publish such files.

#include <filesystem>
#include <string>
#include <string_view>

namespace support {

inline constexpr std::size_t k_ed25519_public_key_size = 32;
inline constexpr std::size_t k_ed25519_private_key_size = 32;
inline constexpr std::size_t k_ed25519_signature_size = 64;

// True when `signature` (64 raw bytes) is a valid signature of `message` under `public_key`
// (32 raw bytes). A key or signature of the wrong size gives false.
bool ed25519_verify(std::string_view message, std::string_view signature,
                    std::string_view public_key);

// The same for a file's whole content, read with a size bound (`max_size` bytes). Throws
// std::filesystem::filesystem_error when the file cannot be read, std::length_error when it is
// larger than the bound.
bool ed25519_verify_file(const std::filesystem::path& file, std::string_view signature,
                         std::string_view public_key,
                         std::uintmax_t max_size = std::uintmax_t{1} << 31);

struct Ed25519KeyPair {
    std::string public_key;   // 32 raw bytes
    std::string private_key;  // 32 raw bytes (the seed)
};

// A fresh random key pair.
Ed25519KeyPair ed25519_generate();

// The 64-byte signature of `message` under `private_key` (32 raw bytes). Throws
// std::invalid_argument for a key of the wrong size.
std::string ed25519_sign(std::string_view message, std::string_view private_key);

}  // namespace support
