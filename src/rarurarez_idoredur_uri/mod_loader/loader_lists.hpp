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

// The picks of the older function-style units over a list as the service sent it.

// The versions whose "stable" is exactly the boolean true (a number 1 or a text is not), in
// list order. Throws MissingKeyError for an entry without "stable".
std::vector<std::string> strictly_stable_versions(
    const std::vector<LoaderMinecraftVersion>& entries);

// The first entry's version. std::out_of_range for an empty list.
template <class Entry>
std::string first_version(const std::vector<Entry>& entries) {
    return entries.at(0).version();
}

// Whether some entry's version equals `version` exactly (the first match ends the search).
template <class Entry>
bool lists_version(const std::vector<Entry>& entries, const std::string& version) {
    for (const Entry& entry : entries) {
        if (entry.version() == version) {
            return true;
        }
    }
    return false;
}

}  // namespace rarurarez_idoredur_uri
