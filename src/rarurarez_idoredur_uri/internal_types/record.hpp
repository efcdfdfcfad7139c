#pragma once
// Typed views over the JSON objects of the game's documents.
//
// A record owns one JSON value exactly as parsed: nothing is checked when it is made, keys that
// no accessor names stay in it (in their order) and reach whoever writes the value back.
// Accessors read on demand:
//   - a key that every well-formed document holds is returned as a value; when it is absent or
//     null, MissingKeyError (exceptions.hpp) is thrown, naming the key;
//   - an optional key is returned as std::optional; absent and null both give nullopt;
//   - a value of the wrong JSON type throws WrongTypeError, naming the key.
// Nested objects come back as record copies; a writer changes a document through json().

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace rarurarez_idoredur_uri {

using Json = nlohmann::ordered_json;

class Record;

namespace record_detail {

[[noreturn]] void throw_missing_key(std::string_view key);
[[noreturn]] void throw_wrong_type(std::string_view key, const char* detail);
[[noreturn]] void throw_not_object(std::string_view key);

template <class T>
struct is_record_list : std::false_type {};
template <std::derived_from<Record> R>
struct is_record_list<std::vector<R>> : std::true_type {};

// Turns one JSON value into the accessor's type: a record (or a map/list of them) keeps the JSON
// as it is; plain values go through nlohmann's conversion.
template <class T>
T convert(const Json& value, std::string_view key) {
    if constexpr (std::derived_from<T, Record>) {
        return T(value);
    } else if constexpr (std::same_as<T, Json>) {
        return value;
    } else if constexpr (is_record_list<T>::value) {
        if (!value.is_array()) {
            throw_wrong_type(key, "type must be array");
        }
        T out;
        out.reserve(value.size());
        for (const auto& item : value) {
            out.emplace_back(item);
        }
        return out;
    } else {
        try {
            return value.get<T>();
        } catch (const nlohmann::json::type_error& e) {
            throw_wrong_type(key, e.what());
        }
    }
}

}  // namespace record_detail

class Record {
  public:
    Record() : json_(Json::object()) {}
    explicit Record(Json json) : json_(std::move(json)) {}

    const Json& json() const noexcept { return json_; }
    Json& json() noexcept { return json_; }

    // The key is present and not null.
    bool contains(std::string_view key) const {
        const Json* value = find(key);
        return value != nullptr && !value->is_null();
    }

    friend bool operator==(const Record& a, const Record& b) { return a.json_ == b.json_; }

  protected:
    // Present and not null, or MissingKeyError.
    template <class T>
    T get(std::string_view key) const {
        const Json* value = find(key);
        if (value == nullptr || value->is_null()) {
            record_detail::throw_missing_key(key);
        }
        return record_detail::convert<T>(*value, key);
    }

    // Absent or null: nullopt.
    template <class T>
    std::optional<T> get_optional(std::string_view key) const {
        const Json* value = find(key);
        if (value == nullptr || value->is_null()) {
            return std::nullopt;
        }
        return record_detail::convert<T>(*value, key);
    }

    // Stores a value under the key (appended when new, replaced in place otherwise).
    void set(std::string_view key, Json value) {
        if (!json_.is_object()) {
            json_ = Json::object();
        }
        json_[std::string(key)] = std::move(value);
    }

    // Stores the value, or null for nullopt.
    template <class T>
    void set_or_null(std::string_view key, const std::optional<T>& value) {
        if (value) {
            set(key, to_json(*value));
        } else {
            set(key, nullptr);
        }
    }

    template <class T>
    static Json to_json(const T& value) {
        if constexpr (std::derived_from<T, Record>) {
            return value.json();
        } else {
            return Json(value);
        }
    }

  private:
    const Json* find(std::string_view key) const {
        if (json_.is_null()) {
            return nullptr;
        }
        if (!json_.is_object()) {
            record_detail::throw_not_object(key);
        }
        const auto it = json_.find(std::string(key));
        return it == json_.end() ? nullptr : &*it;
    }

    Json json_;
};

// A JSON object whose keys are data (a map from names to values), in document order.
// V is a record type, a list of records, or a plain JSON-convertible type.
template <class V>
class RecordMap : public Record {
  public:
    using Record::Record;

    std::size_t size() const { return json().is_object() ? json().size() : 0; }
    bool empty() const { return size() == 0; }

    // The keys in document order.
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        if (json().is_object()) {
            out.reserve(json().size());
            for (const auto& item : json().items()) {
                out.push_back(item.key());
            }
        }
        return out;
    }

    // Every entry in document order; a null value is converted like any other.
    std::vector<std::pair<std::string, V>> entries() const {
        std::vector<std::pair<std::string, V>> out;
        if (json().is_object()) {
            out.reserve(json().size());
            for (const auto& item : json().items()) {
                out.emplace_back(item.key(), record_detail::convert<V>(item.value(), item.key()));
            }
        }
        return out;
    }

    std::optional<V> find(std::string_view key) const { return get_optional<V>(key); }
    V at(std::string_view key) const { return get<V>(key); }
};

}  // namespace rarurarez_idoredur_uri
