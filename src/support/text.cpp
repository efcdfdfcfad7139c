/*
 * Plain-text helpers for ASCII case, splitting, joining, replacing and trimming, and UTF-8 checks.
 * utf8_sequence is the one decoder, and is_valid_utf8, to_valid_utf8 and utf8_with_replacement are
 * built on it; the last two give the same result.
 */
#include "support/text.hpp"

#include <algorithm>

namespace support {

namespace {

char lower_ascii(char c) {
    // Only A to Z change; bytes outside ASCII pass through unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool iequals_ascii(std::string_view a, std::string_view b) {
    // The sizes are compared first, so std::equal never reads past b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower_ascii(x) == lower_ascii(y);
           });
}

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower_ascii);
    return out;
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        // When no separator is left, end is npos and substr takes the rest. "a,,b" gives "a", "",
        // "b", and "" gives one empty piece.
        pieces.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            text += separator;
        }
        text += parts[i];
    }
    return text;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // An empty `from` would match at every position without advancing, so it changes nothing.
    if (from.empty()) {
        return;
    }
    // The search resumes after the inserted text. With "aa", "a" and "aa" the result is "aaaa",
    // and the loop ends.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

namespace {
constexpr std::string_view k_white_space = " \t\r\n\v\f";
}  // namespace

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(k_white_space);
    if (first == std::string_view::npos) {
        return {};
    }
    // The length from the first to the last byte that is not white space, both included.
    return text.substr(first, text.find_last_not_of(k_white_space) - first + 1);
}

std::vector<std::string> split_whitespace(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(k_white_space, at)) != std::string_view::npos) {
        // find_first_of gives npos for a last piece that runs to the end; min clamps it to the
        // size.
        const auto end = std::min(text.find_first_of(k_white_space, at), text.size());
        pieces.emplace_back(text.substr(at, end - at));
        at = end;
    }
    return pieces;
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        unsigned code = 0;
        const std::size_t length = utf8_sequence(text, at, code);
        if (length == 0) {
            // U+FFFD encoded in UTF-8. Only one byte is consumed, so the next byte is tried as a
            // new start: "\xC3(" gives U+FFFD then "(".
            out += "\xEF\xBF\xBD";
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            // CR LF counts as one break: "a\r\nb\n" gives "a" and "b", and "a\n\nb" gives "a", "",
            // "b".
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    // Adds a last line only when text follows the final break.
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

std::size_t utf8_sequence(std::string_view text, std::size_t at, unsigned& code) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // Requires at < text.size(); the lead byte is read without a check.
    const unsigned lead = byte(at);
    std::size_t length = 0;
    unsigned minimum = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // C0 and C1 could only start overlong two-byte forms, and F5 to FF exceed U+10FFFF, so those
    // lead bytes are refused.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        // Each continuation byte must look like 10xxxxxx and adds 6 bits: C3 A9 gives (0x03 << 6)
        // | 0x29 = 0xE9.
        if ((byte(at + k) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at + k) & 0x3F);
    }
    // The minimum refuses overlong forms: E0 80 80 decodes to 0, which is below 0x800. UTF-16
    // surrogates and values beyond U+10FFFF, such as those from F4 90 onward, are refused too.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool is_valid_utf8(std::string_view text) {
    unsigned code = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence(text, i, code);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string utf8_with_replacement(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    unsigned code = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence(text, i, code);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace support
