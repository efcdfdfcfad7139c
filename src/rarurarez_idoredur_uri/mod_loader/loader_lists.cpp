#include "rarurarez_idoredur_uri/mod_loader/loader_lists.hpp"

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "support/json.hpp"

namespace rarurarez_idoredur_uri {

Json read_loader_list_json(const std::string& url) {
    const auto response = get_requests_response_cache(url);
    Json list = support::parse_json(response->body);
    if (!list.is_array()) {
        throw WrongTypeError(url, "the list is not a JSON array");
    }
    return list;
}

bool is_strictly_stable(const LoaderMinecraftVersion& entry) {
    if (!entry.contains("stable")) {
        throw MissingKeyError("stable");
    }
    return entry.json().at("stable") == Json(true);
}

}  // namespace rarurarez_idoredur_uri
