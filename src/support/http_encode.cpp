/*
 * Implements the HTTP client's text helpers: form-encoding of values and field lists, decoding a
 * form-encoded text back into ordered pairs, trimming an address for error texts, browser-style
 * escaping of a URL, and appending a query. The functions are pure and keep no state. hex_value is
 * shared by decoding and by browser_encoded, which uses it to spot an existing escape.
 * encode_fields builds on form_encode and with_query on encode_fields, while decode_fields splits
 * pieces and hands each to form_decode.
 */
#include "support/http.hpp"

#include <algorithm>

#include "support/text.hpp"

namespace support::http {

std::string form_encode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Each input byte becomes at most three output bytes ("%XX"), so one reservation covers the
    // worst case.
    out.reserve(value.size() * 3);
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved) {
            out.push_back(c);
        } else if (byte == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            // High nibble first, then low: byte 0xE9 becomes "%E9".
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

std::string encode_fields(const Fields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // Each pair emits at least "=", so the output is empty only before the first pair; the
        // separator thus goes between pairs, and no fields yield "".
        if (!out.empty()) {
            out.push_back('&');
        }
        out += form_encode(name);
        out.push_back('=');
        out += form_encode(value);
    }
    return out;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::string form_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            bytes.push_back(
                static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            // Skips the two digits just consumed: "%41" pushes 'A' and moves on to the byte after
            // "1".
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    // Escapes are turned into raw bytes first, so a character split over escapes ("%C3%A9") is
    // joined before the UTF-8 check.
    return support::utf8_with_replacement(bytes);
}

}  // namespace

Fields decode_fields(std::string_view text) {
    Fields fields;
    std::size_t start = 0;
    // "<=" lets the loop run once after the last "&". For "a=1&" (size 4), the second pass finds
    // no "&", takes the empty piece at 4, drops it and stops with start 5.
    while (start <= text.size()) {
        // A missing "&" (npos) is clamped to the text's end, so the last piece runs to the end.
        const std::size_t end = std::min(text.find('&', start), text.size());
        const std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            const std::size_t equals = piece.find('=');
            if (equals == std::string_view::npos) {
                fields.emplace_back(form_decode(piece), std::string());
            } else {
                fields.emplace_back(form_decode(piece.substr(0, equals)),
                                    form_decode(piece.substr(equals + 1)));
            }
        }
        start = end + 1;
    }
    return fields;
}

std::string address_for_text(std::string_view url) {
    // With no "?" or "#", find_first_of gives npos and substr keeps the whole url.
    return std::string(url.substr(0, url.find_first_of("?#")));
}

std::string browser_encoded(std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr std::string_view kEncoded = " \"<>\\^`{|}";
    std::string out;
    out.reserve(url.size());
    for (std::size_t i = 0; i < url.size(); ++i) {
        const auto byte = static_cast<unsigned char>(url[i]);
        // An existing escape stays as it is: encoding it again would name another file.
        const bool escape_kept = byte == '%' && i + 2 < url.size() && hex_value(url[i + 1]) >= 0 &&
                                 hex_value(url[i + 2]) >= 0;
        // ">= 0x7F" covers DEL and every byte of a multi-byte UTF-8 character.
        const bool encode = byte < 0x20 || byte >= 0x7F ||
                            kEncoded.find(static_cast<char>(byte)) != std::string_view::npos ||
                            (byte == '%' && !escape_kept);
        if (encode) {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    return out;
}

std::string with_query(const std::string& url, const Fields& query) {
    if (query.empty()) {
        return url;
    }
    // "a?x=1" with {b,2} gives "a?x=1&b=2"; "a" with the same query gives "a?b=2".
    return url + (url.find('?') == std::string::npos ? "?" : "&") + encode_fields(query);
}

}  // namespace support::http
