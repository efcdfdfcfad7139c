/*
 * Lists and installs NeoForge through the configured NeoForge Maven's versions service. Every list
 * call re-reads the service list through the cache and maps each loader version to a game version
 * from its leading "<major>.<minor>". Because both lists use the same mapping, every game version
 * offered has loader versions. install refuses bad input, downloads the verified installer into a
 * temporary folder and runs it with --install-client against the absolute game directory.
 */
#include "rarurarez_idoredur_uri/mod_loader/neoforge.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/mod_loader/installer_check.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "rarurarez_idoredur_uri/vanilla_launcher.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/process.hpp"

namespace rarurarez_idoredur_uri {

namespace fs = std::filesystem;

namespace {

std::string api_url() {
    return service_settings().neoforge_maven +
           "/api/maven/versions/releases/net/neoforged/neoforge";
}

// The versions service's list, oldest first.
std::vector<std::string> listed_versions() {
    const Json document = get_cached_json(api_url());
    if (!document.is_object()) {
        throw WrongTypeError("versions", "the versions reply is not an object");
    }
    const auto versions = document.find("versions");
    if (versions == document.end() || versions->is_null()) {
        throw MissingKeyError("versions");
    }
    try {
        // A non-array value or a non-string element throws type_error, which is reported as
        // WrongTypeError for "versions".
        return versions->get<std::vector<std::string>>();
    } catch (const Json::type_error& error) {
        throw WrongTypeError("versions", error.what());
    }
}

// Counts the digits that start at `from`; the result is 0 when there are none or when `from` is at
// the end.
std::size_t leading_digits(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) {
        ++end;
    }
    return end - from;
}

// The game version of a NeoForge version: its leading "<digits>.<digits>", normalised. None when
// it does not begin so (such an entry belongs to no game version).
std::optional<std::string> game_version_of(std::string_view version) {
    const std::size_t major = leading_digits(version, 0);
    // Example: "20.4.80-beta" gives major 2, a '.' at index 2 and minor 1, so the prefix is
    // "20.4", which becomes "1.20.4".
    if (major == 0 || major >= version.size() || version[major] != '.') {
        return std::nullopt;
    }
    const std::size_t minor = leading_digits(version, major + 1);
    if (minor == 0) {
        return std::nullopt;
    }
    return Neoforge::_normalize_minecraft_version(
        std::string(version.substr(0, major + 1 + minor)));
}

}  // namespace

std::string Neoforge::get_id() const {
    return "neoforge";
}

std::string Neoforge::get_name() const {
    return "NeoForge";
}

// Only one trailing ".0" is removed. Examples: "21.0" gives "1.21", "20.2" gives "1.20.2", and
// "20.10" stays "1.20.10".
std::string Neoforge::_normalize_minecraft_version(const std::string& minecraft_version) {
    std::string prefix = minecraft_version;
    if (prefix.ends_with(".0")) {
        prefix.resize(prefix.size() - 2);
    }
    return "1." + prefix;
}

std::vector<std::string> Neoforge::get_minecraft_versions(bool /*stable_only*/) const {
    std::vector<std::string> games;
    for (const std::string& version : listed_versions()) {
        // Entries beginning "0." are left out of the game list.
        if (version.starts_with("0.")) {
            continue;
        }
        const std::optional<std::string> game = game_version_of(version);
        // The duplicate check is linear and keeps the first appearance; since the list is oldest
        // first, the games come out oldest first.
        if (game && std::find(games.begin(), games.end(), *game) == games.end()) {
            games.push_back(*game);
        }
    }
    return games;
}

std::vector<std::string> Neoforge::get_loader_versions(const std::string& minecraft_version,
                                                       bool stable_only) const {
    std::vector<std::string> loaders;
    for (const std::string& version : listed_versions()) {
        // stable_only drops exactly the versions containing "beta" anywhere in their text.
        if (stable_only && version.find("beta") != std::string::npos) {
            continue;
        }
        // A version without a game part yields none, which never equals a game version.
        if (game_version_of(version) == minecraft_version) {
            loaders.push_back(version);
        }
    }
    // The service lists oldest first, so reversing puts the newest loader versions first.
    std::reverse(loaders.begin(), loaders.end());
    return loaders;
}

std::string Neoforge::get_installer_url(const std::string& /*minecraft_version*/,
                                        const std::string& loader_version) const {
    return service_settings().neoforge_maven + "/releases/net/neoforged/neoforge/" +
           loader_version + "/neoforge-" + loader_version + "-installer.jar";
}

std::string Neoforge::get_installed_version(const std::string& /*minecraft_version*/,
                                            const std::string& loader_version) const {
    // The game version is not used; for example, "20.4.80" gives "neoforge-20.4.80".
    return "neoforge-" + loader_version;
}

void Neoforge::install(const std::string& minecraft_version, const std::string& minecraft_directory,
                       const CallbackDict& callback, const std::string& java,
                       const std::string& loader_version) const {
    // The installer runs in the temporary folder: a relative directory would point into it.
    const fs::path directory =
        checked_install_directory(*this, minecraft_version, minecraft_directory, loader_version);
    // The launcher profile file in the absolute game directory is ensured before the installer
    // runs.
    ensure_vanilla_launcher_profiles_exists(directory);
    const support::TemporaryFolder tempdir("rarurarez-idoredur-uri-");
    const fs::path installer_path = tempdir.path() / "neoforge-installer.jar";
    // An empty callback set is passed, so the download reports nothing to the caller; only
    // "Running installer" reaches the caller's callback.
    download_version_installer(get_installer_url(minecraft_version, loader_version), loader_version,
                               installer_path, CallbackDict{});
    callback.report_status("Running installer");
    support::ProcessOptions options;
    options.working_directory = tempdir.path();
    options.merge_stderr = false;
    // A non-zero exit from the installer throws; the temporary folder and its jar are removed
    // either way.
    support::run_checked_process(
        {java, "-jar", installer_path.string(), "--install-client", directory.string()}, options);
}

}  // namespace rarurarez_idoredur_uri
