/*
 * Reads a loader service's list through the cached JSON fetch and accepts only a JSON array.
 * strictly_stable_versions filters such a list, in order, by its "stable" flag.
 */
#include "rarurarez_idoredur_uri/mod_loader/loader_lists.hpp"

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "support/http.hpp"
#include "support/json.hpp"

namespace rarurarez_idoredur_uri {

Json read_loader_list_json(const std::string& url) {
    Json list = get_cached_json(url);
    if (!list.is_array()) {
        throw WrongTypeError(support::http::address_for_text(url), "the list is not a JSON array");
    }
    return list;
}

std::vector<std::string> strictly_stable_versions(
    const std::vector<LoaderMinecraftVersion>& entries) {
    std::vector<std::string> versions;
    for (const LoaderMinecraftVersion& entry : entries) {
        // A single entry without the key aborts the whole list instead of being skipped.
        if (!entry.contains("stable")) {
            throw MissingKeyError("stable");
        }
        // Comparing with Json(true) accepts only the boolean; 1 or "true" does not count.
        if (entry.json().at("stable") == Json(true)) {
            versions.push_back(entry.version());
        }
    }
    return versions;
}

}  // namespace rarurarez_idoredur_uri
