#pragma once
// JSON documents as ordered values (key order and unknown keys survive a round trip), and the
// two written forms the program produces.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace support {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects a document may have. Readers of the documents walk
// them recursively, so a deeper one is refused before it is built.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Reads text that is exactly one JSON document, in time that grows with its size (by the
// logarithm of a wide object's member count at most: its keys are sorted once to find one given
// twice, which keeps its first place and its last value, as nlohmann's own reader keeps it).
// Throws nlohmann::json::parse_error for text that is not one, or that nests arrays and objects
// deeper than kMaxJsonDepth, and nlohmann::json::out_of_range for a number past a double's range.
// Each error gives the line and column where reading stopped and names `document`, when given:
// "parse error at line L, column C: <document>: <what is wrong>". A document is named by its
// path, an archive member with its archive (support::ZipReader::member_text), or an address
// without its query (support::http::address_for_text).
Json parse_json(std::string_view text, std::string_view document = {});
// The same, into an unordered value.
nlohmann::json parse_unordered_json(std::string_view text, std::string_view document = {});
// read_file + parse_json, naming the file.
Json read_json_file(const std::filesystem::path& path);

// A parse error in the form the readers above give, `read` bytes into `text` (for a reader's
// error whose own words must not reach the text, since they quote the document).
nlohmann::json::parse_error json_parse_error(int id, std::size_t read, std::string_view text,
                                             std::string_view document, std::string_view words);

// The form of the launcher's settings file: every byte ASCII (other characters as lower-case
// \uXXXX escapes, surrogate pairs above U+FFFF, U+007F escaped, "/" not escaped), four blanks
// per level, "key": value, one member or element per line, CR LF line breaks, no final break.
std::string dump_config_style(const Json& value);

// A general document: one member or element per line, `indent` blanks per level, "," at the
// end of a line and ": " between key and value, LF line breaks, no final break. A negative
// indent writes one line with ", " and ": " between items. Without ensure_ascii, characters
// outside ASCII are written as they are.
std::string dump_document(const Json& value, int indent = 4, bool ensure_ascii = false);

// A floating-point number as the shortest text that reads back as the same value, in the
// common round-trip form: 1.0, 0.1, 1e+20, 1e-05, 1.5e+300.
std::string format_float(double value);

}  // namespace support
