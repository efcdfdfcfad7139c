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

using Position = nlohmann::detail::position_t;

// Where the reader stands after `read` bytes of `text`, counted as it counts: lines by "\n", the
// column in bytes read on the line. Bytes past the end stand for the end it read.
Position position_after(std::string_view text, std::size_t read) {
    const std::string_view before = text.substr(0, std::min(read, text.size()));
    const auto last_break = before.rfind('\n');
    Position position;
    position.chars_read_total = read;
    position.lines_read = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    position.chars_read_current_line =
        last_break == std::string_view::npos ? read : read - last_break - 1;
    return position;
}

// The reader's own words: its text without the kind and the position it leads with.
std::string_view reader_words(std::string_view what) {
    if (const auto lead = what.find("parse error"); lead != std::string_view::npos) {
        const auto words = what.find(": ", lead);
        return words == std::string_view::npos ? what : what.substr(words + 2);
    }
    const auto kind = what.find("] ");
    return what.starts_with('[') && kind != std::string_view::npos ? what.substr(kind + 2) : what;
}

std::string named(std::string_view document, std::string_view words) {
    return document.empty() ? std::string(words)
                            : std::string(document) + ": " + std::string(words);
}

// The document being read: every error of the reader leaves it naming the document, with line
// and column.
class Source {
  public:
    Source(std::string_view text, std::string_view document) : text_(text), document_(document) {}

    std::string_view text() const { return text_; }

    [[noreturn]] void refuse(int id, std::size_t read, std::string_view words) const {
        throw json_parse_error(id, read, text_, document_, words);
    }

    // For the hook of the reader's SAX interface: `read` is where it stopped.
    [[noreturn]] void fail(std::size_t read, const Json::parse_error& error) const {
        if (document_.empty()) {
            throw error;  // the reader's text already gives line and column
        }
        refuse(error.id, read, reader_words(error.what()));
    }
    // A number too large for a double.
    [[noreturn]] void fail(std::size_t read, const Json::out_of_range& error) const {
        const Position at = position_after(text_, read);
        throw Json::out_of_range::create(error.id,
                                         "parse error at line " +
                                             std::to_string(at.lines_read + 1) + ", column " +
                                             std::to_string(at.chars_read_current_line) + ": " +
                                             named(document_, reader_words(error.what())),
                                         static_cast<const Json*>(nullptr));
    }
    template <class Error>
    [[noreturn]] void fail(std::size_t, const Error& error) const {
        throw error;
    }

  private:
    std::string_view text_;
    std::string_view document_;
};

// Refuses, at the first bracket that opens a level past the bound, a document its readers could
// not walk recursively. Brackets inside strings do not count; anything else malformed is left to
// the reader.
void check_depth(const Source& source) {
    const std::string_view text = source.text();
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
                source.refuse(101, i + 1,
                              "syntax error while parsing value - nesting deeper than " +
                                  std::to_string(kMaxJsonDepth) + " levels");
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

// An open object's members as they come. Unlike the object's own pairs (whose keys are const),
// these move when the list grows, so no value is copied on the way.
using Pending = std::vector<std::pair<std::string, Json>>;

// The object of `members`, as the reader would build it: a key given more than once keeps its
// first place and its last value. The keys of a wide object are sorted once to find repeats, so
// n members cost n log n however many repeat.
Json::object_t object_of(Pending& members) {
    const std::size_t count = members.size();
    const auto same_key = [&members](std::size_t a, std::size_t b) {
        return members[a].first == members[b].first;
    };
    // Most objects are small: their keys are compared pair by pair, and only one with a repeat
    // is sorted.
    constexpr std::size_t kSmall = 8;
    bool sort_keys = count > kSmall;
    for (std::size_t a = 0; a < count && !sort_keys; ++a) {
        for (std::size_t b = a + 1; b < count && !sort_keys; ++b) {
            sort_keys = same_key(a, b);
        }
    }
    std::vector<bool> dropped;
    std::size_t kept = count;
    if (sort_keys) {
        std::vector<std::size_t> order(count);
        for (std::size_t i = 0; i < count; ++i) {
            order[i] = i;
        }
        std::sort(order.begin(), order.end(), [&members](std::size_t a, std::size_t b) {
            const int by_key = members[a].first.compare(members[b].first);
            return by_key != 0 ? by_key < 0 : a < b;
        });
        dropped.assign(count, false);
        for (std::size_t run = 0; run < count;) {
            std::size_t end = run + 1;
            while (end < count && same_key(order[run], order[end])) {
                dropped[order[end]] = true;
                --kept;
                ++end;
            }
            if (end - run > 1) {
                members[order[run]].second = std::move(members[order[end - 1]].second);
            }
            run = end;
        }
    }
    Json::object_t object;
    auto& pairs = static_cast<Json::object_t::Container&>(object);
    pairs.reserve(kept);
    for (std::size_t i = 0; i < count; ++i) {
        if (dropped.empty() || !dropped[i]) {
            pairs.emplace_back(std::move(members[i].first), std::move(members[i].second));
        }
    }
    return object;
}

// Builds the ordered value from the reader's SAX events as its own builder does, without its
// linear search of an object for each new key: an object's members are gathered as they come
// and made into the object when it closes.
class OrderedBuilder {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    OrderedBuilder(Json& root, const Source& source) : root_(root), source_(source) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(number_integer_t value) { return put(value); }
    bool number_unsigned(number_unsigned_t value) { return put(value); }
    bool number_float(number_float_t value, const string_t&) { return put(value); }
    bool string(string_t& value) { return put(value); }
    bool binary(binary_t& value) { return put(std::move(value)); }
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool key(string_t& name) {
        open_[depth_ - 1].members.emplace_back(name, nullptr);
        return true;
    }
    bool end_object() {
        Level& level = open_[--depth_];
        level.value->get_ref<Json::object_t&>() = object_of(level.members);
        level.members.clear();
        return true;
    }
    bool end_array() {
        --depth_;
        return true;
    }
    template <class Error>
    bool parse_error(std::size_t read, const std::string&, const Error& error) {
        source_.fail(read, error);
        return false;  // not reached: fail throws
    }

  private:
    // An open array or object. Its value stays put while it is open: nothing is added to its
    // parent meanwhile.
    struct Level {
        Json* value = nullptr;
        Pending members;  // of an object
    };

    // The new value's place: the root, the end of the open array, or the member just keyed.
    template <class Value>
    Json& place(Value&& value) {
        if (depth_ == 0) {
            root_ = Json(std::forward<Value>(value));
            return root_;
        }
        Level& parent = open_[depth_ - 1];
        if (parent.value->is_array()) {
            auto& elements = parent.value->get_ref<Json::array_t&>();
            elements.emplace_back(std::forward<Value>(value));
            return elements.back();
        }
        Json& member = parent.members.back().second;
        member = Json(std::forward<Value>(value));
        return member;
    }
    template <class Value>
    bool put(Value&& value) {
        place(std::forward<Value>(value));
        return true;
    }
    bool open(Json::value_t kind) {
        Json& value = place(kind);
        // Levels are kept for the next value that opens at the same depth, with their lists.
        if (depth_ == open_.size()) {
            open_.emplace_back();
        }
        open_[depth_++].value = &value;
        return true;
    }

    Json& root_;
    const Source& source_;
    std::vector<Level> open_;
    std::size_t depth_ = 0;
};

// nlohmann's own builder of the unordered value (a tree of keys: no linear search), with errors
// that name the document.
class UnorderedBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
  public:
    UnorderedBuilder(nlohmann::json& root, const Source& source)
        : json_sax_dom_parser(root), source_(source) {}

    template <class Error>
    bool parse_error(std::size_t read, const std::string&, const Error& error) {
        source_.fail(read, error);
        return false;  // not reached: fail throws
    }

  private:
    const Source& source_;
};

template <class Value, class Builder>
Value read_document(std::string_view text, std::string_view document) {
    const Source source(text, document);
    check_depth(source);
    Value value;
    Builder builder(value, source);
    Value::sax_parse(text.begin(), text.end(), &builder);
    return value;
}

}  // namespace

nlohmann::json::parse_error json_parse_error(int id, std::size_t read, std::string_view text,
                                             std::string_view document, std::string_view words) {
    return Json::parse_error::create(id, position_after(text, read), named(document, words),
                                     static_cast<const Json*>(nullptr));
}

Json parse_json(std::string_view text, std::string_view document) {
    return read_document<Json, OrderedBuilder>(text, document);
}

nlohmann::json parse_unordered_json(std::string_view text, std::string_view document) {
    return read_document<nlohmann::json, UnorderedBuilder>(text, document);
}

Json read_json_file(const std::filesystem::path& path) {
    // A damaged file on disk is named, so that it can be found and removed.
    return parse_json(read_file(path), path.string());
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
