/*
 * Decodes two argument shapes that a plain accessor cannot read: a rule `value` that is either one
 * text or a list, and argument lists that mix texts with conditional objects.
 */
#include "rarurarez_idoredur_uri/internal_types/shared_types.hpp"

namespace rarurarez_idoredur_uri {

std::optional<std::vector<std::string>> ClientJsonArgumentRule::value() const {
    const auto raw = get_optional<Json>("value");
    if (!raw) {
        return std::nullopt;
    }
    if (raw->is_string()) {
        return std::vector<std::string>{raw->get<std::string>()};
    }
    // Any other non-null value is read as a list of texts; a number or an object throws
    // WrongTypeError naming `value`.
    return get<std::vector<std::string>>("value");
}

std::optional<std::vector<ClientJsonArgument>> ClientJsonArguments::list(
    std::string_view key) const {
    const auto raw = get_optional<Json>(key);
    if (!raw) {
        return std::nullopt;
    }
    if (!raw->is_array()) {
        record_detail::throw_wrong_type(key, "type must be array");
    }
    std::vector<ClientJsonArgument> out;
    out.reserve(raw->size());
    for (const auto& item : *raw) {
        // Every element that is not a text, object or otherwise, is wrapped unchecked as a rule
        // record.
        if (item.is_string()) {
            out.emplace_back(item.get<std::string>());
        } else {
            out.emplace_back(ClientJsonArgumentRule(item));
        }
    }
    return out;
}

}  // namespace rarurarez_idoredur_uri
