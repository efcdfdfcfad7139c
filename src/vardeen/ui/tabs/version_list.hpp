#pragma once
// The backend's version list and the versions installed in the data folder.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardeen::ui {

// Whether `id` can name a folder of its own under "versions": not empty, not "." or "..", and
// without "/", "\", ":" or any control character (C0, DEL, C1).
bool is_plain_version_id(std::string_view id);

// The most versions the selector offers; a server offers a handful.
inline constexpr std::size_t kMaxListedVersions = 1000;

// The ids of the version list document `body` ({"versions": [...]}), in order: each text
// element, and the text `id` of each object element; the first kMaxListedVersions of them (the
// rest are logged as dropped). Other elements, ids that are not text and ids that are not plain
// folder names are skipped; a missing or non-array `versions` gives an empty list. Throws for a
// body that is not JSON or whose top level is not an object.
std::vector<std::string> parse_version_list(std::string_view body);

// The installed versions in `versions_folder`: the names of its entries that are folders (a link
// to a folder counts), in listing order; nullopt when the folder does not exist. Throws
// std::filesystem::filesystem_error when it exists but cannot be listed.
std::optional<std::vector<std::string>> installed_versions(
    const std::filesystem::path& versions_folder);

}  // namespace vardeen::ui
