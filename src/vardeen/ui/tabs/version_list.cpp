/*
 * Turns the backend's JSON version list into folder-safe ids, and lists the version folders
 * present on disk. parse_version_list keeps only ids that pass is_plain_version_id and counts them
 * through ListCap.
 */
#include "vardeen/ui/tabs/version_list.hpp"

#include <stdexcept>
#include <system_error>

#include "rarurarez_idoredur_uri/helper.hpp"
#include "support/json.hpp"
#include "support/text.hpp"
#include "vardeen/ui/tabs/fetch.hpp"

namespace vardeen::ui {

bool is_plain_version_id(std::string_view id) {
    // A plain name refuses the control characters too.
    return rarurarez_idoredur_uri::is_plain_name(id) && support::is_valid_utf8(id);
}

std::vector<std::string> parse_version_list(std::string_view body) {
    const support::Json document = support::parse_json(body);
    if (!document.is_object()) {
        throw std::invalid_argument("the version list is not a JSON object");
    }
    std::vector<std::string> ids;
    const auto versions = document.find("versions");
    if (versions == document.end() || !versions->is_array()) {
        return ids;
    }
    ListCap cap("Version list", kMaxListedVersions);
    for (const auto& element : *versions) {
        const support::Json* id = nullptr;
        if (element.is_string()) {
            id = &element;
        } else if (element.is_object()) {
            const auto found = element.find("id");
            if (found != element.end() && found->is_string()) {
                id = &*found;
            }
        }
        // cap.admit() runs only after the name check passes, so rejected ids do not use up the
        // cap. For example, ["a", {"id":"b"}, 3, {"id":"x/y"}] gives ["a", "b"].
        if (id != nullptr && is_plain_version_id(id->get_ref<const std::string&>()) &&
            cap.admit()) {
            ids.push_back(id->get<std::string>());
        }
    }
    cap.report();
    return ids;
}

std::optional<std::vector<std::string>> installed_versions(
    const std::filesystem::path& versions_folder) {
    std::error_code error;
    // The error_code overload does not throw, and only a not_found result gives nullopt. Any other
    // failed status still goes on to the listing, which may throw.
    const auto status = std::filesystem::status(versions_folder, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return std::nullopt;
    }
    std::vector<std::string> folders;
    for (const auto& name : rarurarez_idoredur_uri::list_folder(versions_folder)) {
        // is_directory follows links, so a link to a folder counts. An error makes it return
        // false, which skips that entry.
        if (std::filesystem::is_directory(versions_folder / name, error)) {
            folders.push_back(name);
        }
    }
    return folders;
}

}  // namespace vardeen::ui
