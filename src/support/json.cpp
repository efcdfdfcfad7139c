#include "support/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "support/files.hpp"
#include "support/text.hpp"

namespace support {

namespace {

struct Style {
    int indent = 4;
    bool ensure_ascii = false;
    std::string_view newline = "\n";
};

void append_u_escape(std::string& out, unsigned code) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out.push_back(kHex[(code >> shift) & 0x0F]);
    }
}

void write_string(std::string& out, std::string_view text, bool ensure_ascii) {
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            switch (byte) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (byte < 0x20 || (byte == 0x7F && ensure_ascii)) {
                        append_u_escape(out, byte);
                    } else {
                        out.push_back(static_cast<char>(byte));
                    }
            }
            ++i;
            continue;
        }
        unsigned code = 0;
        const std::size_t length = utf8_sequence(text, i, code);
        if (length == 0) {
            throw std::invalid_argument("JSON text holds invalid UTF-8");
        }
        if (!ensure_ascii) {
            out.append(text.substr(i, length));
        } else if (code < 0x10000) {
            append_u_escape(out, code);
        } else {
            const unsigned offset = code - 0x10000;
            append_u_escape(out, 0xD800 + (offset >> 10));
            append_u_escape(out, 0xDC00 + (offset & 0x3FF));
        }
        i += length;
    }
    out.push_back('"');
}

void line_break(std::string& out, const Style& style, int depth) {
    out += style.newline;
    out.append(static_cast<std::size_t>(style.indent) * static_cast<std::size_t>(depth), ' ');
}

void write_value(std::string& out, const Json& value, const Style& style, int depth) {
    switch (value.type()) {
        case Json::value_t::null:
            out += "null";
            return;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_integer:
            out += std::to_string(value.get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned:
            out += std::to_string(value.get<std::uint64_t>());
            return;
        case Json::value_t::number_float:
            out += format_float(value.get<double>());
            return;
        case Json::value_t::string:
            write_string(out, value.get_ref<const std::string&>(), style.ensure_ascii);
            return;
        case Json::value_t::array:
        case Json::value_t::object:
            break;
        default:
            throw std::invalid_argument("JSON value of a kind that has no text form");
    }
    const bool object = value.is_object();
    if (value.empty()) {
        out += object ? "{}" : "[]";
        return;
    }
    const bool lines = style.indent >= 0;
    out.push_back(object ? '{' : '[');
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) {
            out += lines ? "," : ", ";
        }
        first = false;
        if (lines) {
            line_break(out, style, depth + 1);
        }
        if (object) {
            write_string(out, it.key(), style.ensure_ascii);
            out += ": ";
        }
        write_value(out, it.value(), style, depth + 1);
    }
    if (lines) {
        line_break(out, style, depth);
    }
    out.push_back(object ? '}' : ']');
}

// Throws the reader's own parse error at the first bracket that opens a level past the bound.
// Brackets inside strings do not count; anything else malformed is left to the reader.
void check_depth(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) {
                throw Json::parse_error::create(
                    101, i + 1,
                    "syntax error while parsing value - nesting deeper than " +
                        std::to_string(kMaxJsonDepth) + " levels",
                    static_cast<const Json*>(nullptr));
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

}  // namespace

Json parse_json(std::string_view text) {
    check_depth(text);
    return Json::parse(text.begin(), text.end());
}

nlohmann::json parse_unordered_json(std::string_view text) {
    check_depth(text);
    return nlohmann::json::parse(text.begin(), text.end());
}

Json read_json_file(const std::filesystem::path& path) {
    const std::string text = read_file(path);
    try {
        return parse_json(text);
    } catch (const Json::parse_error& error) {
        // The reader's text says where in the document, not which document: a damaged file on
        // disk must be named so that it can be found and removed.
        std::string detail = error.what();
        constexpr std::string_view kLead = "parse error at ";
        if (const auto at = detail.find(kLead); at != std::string::npos) {
            detail.erase(0, at + kLead.size());
        }
        throw Json::parse_error::create(error.id, error.byte, path.string() + ", " + detail,
                                        static_cast<const Json*>(nullptr));
    }
}

std::string format_float(double value) {
    if (std::isnan(value) || std::isinf(value)) {
        // No JSON form exists; null keeps the document readable.
        return "null";
    }
    std::string out = std::signbit(value) ? "-" : "";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // text is "d[.ddd]e±XX": shortest digits and a decimal exponent.
    const auto e = text.find('e');
    std::string digits(text.substr(0, e));
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    int exponent = 0;
    const auto exponent_text = text.substr(e + 1);
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);
    const int point = exponent + 1;  // digits before the decimal point
    const int count = static_cast<int>(digits.size());
    if (point > -4 && point <= 16) {
        if (point <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-point), '0');
            out += digits;
        } else if (point >= count) {
            out += digits;
            out.append(static_cast<std::size_t>(point - count), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(point));
            out.push_back('.');
            out += digits.substr(static_cast<std::size_t>(point));
        }
        return out;
    }
    out.push_back(digits[0]);
    if (count > 1) {
        out.push_back('.');
        out += digits.substr(1);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    const std::string magnitude = std::to_string(exponent < 0 ? -exponent : exponent);
    if (magnitude.size() < 2) {
        out.push_back('0');
    }
    out += magnitude;
    return out;
}

std::string dump_config_style(const Json& value) {
    std::string out;
    write_value(out, value, Style{4, true, "\r\n"}, 0);
    return out;
}

std::string dump_document(const Json& value, int indent, bool ensure_ascii) {
    std::string out;
    write_value(out, value, Style{indent, ensure_ascii, "\n"}, 0);
    return out;
}

}  // namespace support
