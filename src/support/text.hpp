#pragma once
// Plain-text helpers: splitting at a separator or at line breaks, and UTF-8 checks.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// The pieces between single separators: n separators give n + 1 pieces, empty ones included.
std::vector<std::string> split(std::string_view text, char separator);

// The parts with `separator` between each two of them.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// Every occurrence of `from` replaced by `to`, left to right; what `to` brings in is not searched
// again.
void replace_all(std::string& text, std::string_view from, std::string_view to);

// Whether the texts are equal when ASCII letters are compared without regard to case.
bool iequals_ascii(std::string_view a, std::string_view b);

// The text with its ASCII letters in lower case; other bytes unchanged.
std::string to_lower_ascii(std::string_view text);
// The text without leading and trailing ASCII white space (blank, tab, CR, LF, VT, FF).
std::string_view trim(std::string_view text);

// The pieces between runs of ASCII white space; no empty pieces.
std::vector<std::string> split_whitespace(std::string_view text);

// Valid UTF-8 with every byte that starts no valid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// Lines split at LF, CR LF or CR; a final line break does not start another line.
std::vector<std::string_view> split_lines(std::string_view text);

// The length of the UTF-8 sequence that starts at text[at] (at < text.size()), with its code
// point in `code`; 0 when none starts there (truncated, overlong, an encoded surrogate, above
// U+10FFFF or a stray byte).
std::size_t utf8_sequence(std::string_view text, std::size_t at, unsigned& code);

// Whether the whole text is valid UTF-8.
bool is_valid_utf8(std::string_view text);

// The text with every byte that starts no valid UTF-8 sequence replaced by U+FFFD.
std::string utf8_with_replacement(std::string_view text);

}  // namespace support
