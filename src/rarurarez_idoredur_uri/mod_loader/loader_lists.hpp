#pragma once
// Reading the Fabric and Quilt metadata services' lists: one GET through the library's one-hour
// response cache, the body (whatever the status) parsed as a JSON array of records.

#include <optional>
#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

// A loader-list entry whose "stable" may be absent (Quilt's list has none).
class ListedLoaderBuild : public LoaderBuild {
  public:
    using LoaderBuild::LoaderBuild;
    std::optional<bool> stable() const { return get_optional<bool>("stable"); }
};

// Throws the JSON reader's error for a body that is no JSON and WrongTypeError for one that is
// not an array; transport errors pass on.
Json read_loader_list_json(const std::string& url);

template <class Entry>
std::vector<Entry> read_loader_list(const std::string& url) {
    std::vector<Entry> entries;
    for (Json& item : read_loader_list_json(url)) {
        entries.emplace_back(std::move(item));
    }
    return entries;
}

// Whether the entry's "stable" is exactly the boolean true (a number 1 or a text is not).
// Throws MissingKeyError when it has none.
bool is_strictly_stable(const LoaderMinecraftVersion& entry);

}  // namespace rarurarez_idoredur_uri
