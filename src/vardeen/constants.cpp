#include "vardeen/constants.hpp"

#include <cctype>
#include <exception>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/os.hpp"
#include "support/files.hpp"
#include "support/text.hpp"
#include "vardeen/deployment.hpp"

namespace vardeen {
namespace {

// The folder paths in config.json are Windows paths: both separators count.
constexpr std::string_view kSeparators = "\\/";

std::size_t drive_length(std::string_view path) {
    const bool has_drive = path.size() >= 2 && path[1] == ':' &&
                           std::isalpha(static_cast<unsigned char>(path[0])) != 0;
    return has_drive ? 2 : 0;
}

// What follows the last separator; empty for a trailing separator.
std::string_view last_component(std::string_view path) {
    path.remove_prefix(drive_length(path));
    const auto cut = path.find_last_of(kSeparators);
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The path without its last component and the separators before it (a root keeps its separator).
std::string parent_folder(std::string_view path) {
    const std::size_t drive = drive_length(path);
    std::string_view rest = path.substr(drive);
    const auto cut = rest.find_last_of(kSeparators);
    std::string_view head =
        cut == std::string_view::npos ? std::string_view{} : rest.substr(0, cut + 1);
    const auto kept = head.find_last_not_of(kSeparators);
    if (kept != std::string_view::npos) {
        head = head.substr(0, kept + 1);
    }
    return std::string(path.substr(0, drive)) + std::string(head);
}

bool is_bin(std::string_view component) {
    return support::iequals_ascii(component, "bin");
}

// The `install_path` text of the candidate file; nullopt when it cannot be read.
std::optional<std::string> read_install_path(const std::filesystem::path& candidate) {
    std::string bytes;
    try {
        bytes = support::read_file(candidate);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto document = nlohmann::json::parse(bytes, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    const auto found = document.find("install_path");
    if (found == document.end()) {
        return std::string();
    }
    if (!found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

}  // namespace

bool stands_for_parent(std::string_view install_path) {
    return !install_path.empty() && is_bin(last_component(install_path));
}

std::filesystem::path default_app_folder() {
    return platform::executable_path().parent_path();
}

std::filesystem::path resolve_app_folder(const std::filesystem::path& exe_folder) {
    const auto candidate = exe_folder / "config.json";
    std::error_code error;
    if (!std::filesystem::exists(candidate, error)) {
        return exe_folder;
    }
    auto value = read_install_path(candidate);
    if (!value || value->empty()) {
        return exe_folder;
    }
    if (stands_for_parent(*value)) {
        *value = parent_folder(*value);
    }
    // An embedded NUL would make the system test a shorter path than the one kept.
    if (value->empty() || value->find('\0') != std::string::npos ||
        !std::filesystem::is_directory(*value, error)) {
        return exe_folder;
    }
    // Fixed against the folder the check above was made in: the game runs in the data folder and
    // its class path names files in it, so a relative form would point elsewhere from there.
    auto folder = std::filesystem::absolute(std::filesystem::path(*value), error);
    return error ? exe_folder : folder;
}

const std::filesystem::path& app_folder() {
    static const std::filesystem::path folder = resolve_app_folder(default_app_folder());
    return folder;
}

const std::string& api_base() {
    return deployment().api_base;
}

}  // namespace vardeen
