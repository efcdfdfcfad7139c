/*
 * Encodes and decodes Base64 through two shared routines. The public functions differ only in
 * alphabet and in whether padding is written or required. Decoding builds a reverse lookup table
 * on each call.
 */
#include "support/base64.hpp"

#include <array>
#include <cstdint>
#include <stdexcept>

namespace support {

namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view bytes, std::string_view alphabet, bool pad) {
    std::string out;
    // Reserves the padded length: for example, 4 input bytes give (4+2)/3*4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group =
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
            static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(alphabet[(group >> 18) & 0x3F]);
        out.push_back(alphabet[(group >> 12) & 0x3F]);
        out.push_back(alphabet[(group >> 6) & 0x3F]);
        out.push_back(alphabet[group & 0x3F]);
    }
    // A tail of 1 or 2 bytes is left. One byte yields two characters and "==", and two bytes yield
    // three characters and "=".
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]))
                              << 16;
        if (rest == 2) {
            group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        out.push_back(alphabet[(group >> 18) & 0x3F]);
        out.push_back(alphabet[(group >> 12) & 0x3F]);
        if (rest == 2) {
            out.push_back(alphabet[(group >> 6) & 0x3F]);
        }
        if (pad) {
            out.append(3 - rest, '=');
        }
    }
    return out;
}

std::string decode(std::string_view text, std::string_view alphabet, bool padding_required) {
    std::array<int, 256> values{};
    values.fill(-1);
    for (std::size_t k = 0; k < alphabet.size(); ++k) {
        values[static_cast<unsigned char>(alphabet[k])] = static_cast<int>(k);
    }
    std::size_t padding = 0;
    // At most two trailing "=" are counted as padding. A third one stays in the body and is
    // rejected there as an unexpected character.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    // With padding required, the whole text must be a multiple of four. Otherwise unpadded text of
    // any length passes here, but padded text must still be a multiple of four.
    if (padding_required ? text.size() % 4 != 0 : (padding > 0 && text.size() % 4 != 0)) {
        throw std::invalid_argument("invalid Base64 text: wrong length");
    }
    const std::string_view body = text.substr(0, text.size() - padding);
    // A body of 4n+1 characters leaves only 6 bits in its last group, which is too few for a byte.
    if (body.size() % 4 == 1) {
        throw std::invalid_argument("invalid Base64 text: wrong length");
    }
    std::string out;
    out.reserve(body.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : body) {
        const int value = values[static_cast<unsigned char>(c)];
        if (value < 0) {
            throw std::invalid_argument("invalid Base64 text: unexpected character");
        }
        group = (group << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        // Every four characters give 24 bits, so three bytes. A trailing 2 or 3 characters give 1
        // or 2 bytes, and the spare 4 or 2 bits are dropped.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((group >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    return encode(bytes, kStandard, true);
}

std::string base64_decode(std::string_view text) {
    return decode(text, kStandard, true);
}

std::string base64url_encode(std::string_view bytes, bool pad) {
    return encode(bytes, kUrlSafe, pad);
}

std::string base64url_decode(std::string_view text) {
    return decode(text, kUrlSafe, false);
}

}  // namespace support
