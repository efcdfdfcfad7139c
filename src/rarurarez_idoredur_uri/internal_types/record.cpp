/*
 * Throw helpers for the record accessors: each turns a key, plus nlohmann's message for type
 * mismatches, into the library's named-key exception.
 */
#include "rarurarez_idoredur_uri/internal_types/record.hpp"

#include <string>

#include "rarurarez_idoredur_uri/exceptions.hpp"

namespace rarurarez_idoredur_uri::record_detail {

void throw_missing_key(std::string_view key) {
    throw MissingKeyError(std::string(key));
}

void throw_wrong_type(std::string_view key, const char* detail) {
    // nlohmann prefixes its texts with "[json.exception.type_error.NNN] "; the key says more.
    std::string text = detail;
    // For example, "[json.exception.type_error.302] type must be string, but is number" keeps only
    // "type must be string, but is number". A text lacking the leading '[' or "] " stays whole.
    if (const auto end = text.find("] ");
        !text.empty() && text.front() == '[' && end != std::string::npos) {
        text.erase(0, end + 2);
    }
    throw WrongTypeError(std::string(key), text);
}

void throw_not_object(std::string_view key) {
    throw WrongTypeError(std::string(key), "the record is not a JSON object");
}

}  // namespace rarurarez_idoredur_uri::record_detail
