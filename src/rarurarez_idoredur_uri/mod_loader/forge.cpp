/*
 * Derives Forge's lists from one Maven metadata list whose entries read "<game>-<loader>".
 * Installation downloads the installer into a temporary folder and reads its install profile. It
 * then installs the profile's libraries, writes the Forge version document, extracts the Forge
 * jars and installs that version. Next it runs the profile's processors, if any. Last, it makes
 * sure the Forge version has a jar, copying the game's jar when none was produced.
 */
#include "rarurarez_idoredur_uri/mod_loader/forge.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/install.hpp"
#include "rarurarez_idoredur_uri/mod_loader/forge_archive.hpp"
#include "rarurarez_idoredur_uri/mod_loader/installer_check.hpp"
#include "rarurarez_idoredur_uri/mod_loader/processors.hpp"
#include "support/files.hpp"
#include "support/http.hpp"
#include "support/json.hpp"
#include "support/zip.hpp"

namespace rarurarez_idoredur_uri {

namespace fs = std::filesystem;

namespace {

// A metadata entry split at its first "-" into game version and loader version.
std::pair<std::string, std::string> split_forge_version(const std::string& entry) {
    // "1.20.1-47.2.0" gives ("1.20.1", "47.2.0"); later dashes stay in the loader part, so
    // "1.7.10-10.13.4.1614-1.7.10" gives ("1.7.10", "10.13.4.1614-1.7.10").
    const auto dash = entry.find('-');
    if (dash == std::string::npos) {
        // One malformed entry makes the whole list, and every query built on it, throw.
        throw InvalidValueError("Invalid Forge version: " + entry);
    }
    return {entry.substr(0, dash), entry.substr(dash + 1)};
}

std::vector<std::pair<std::string, std::string>> listed_forge_versions() {
    std::vector<std::pair<std::string, std::string>> versions;
    // Fetched again at every query.
    for (const std::string& entry : parse_maven_metadata(forge_maven_metadata_url()).versions) {
        versions.push_back(split_forge_version(entry));
    }
    return versions;
}

// The archive's version.json, else the profile's versionInfo.
ClientJson forge_version_document(const support::ZipReader& installer,
                                  const ForgeInstallProfile& profile, const std::string& url) {
    // version.json is preferred; versionInfo is the fallback.
    if (installer.contains("version.json")) {
        return ClientJson(read_installer_document(installer, "version.json"));
    }
    if (auto info = profile.versionInfo()) {
        return std::move(*info);
    }
    throw InvalidValueError("The Forge installer " + support::http::address_for_text(url) +
                            " holds neither version.json nor versionInfo");
}

void write_version_document(ClientJson document, const std::string& id,
                            const fs::path& minecraft_directory) {
    // Refuses anything but an object before the "id" key is written into it.
    if (!document.json().is_object()) {
        throw WrongTypeError("version.json", "the version document is not an object");
    }
    // The id is overwritten so that the document agrees with its folder name.
    document.json()["id"] = id;
    const fs::path path = version_document_path(minecraft_directory, id);
    // Checked before any folder is created.
    check_path_inside_minecraft_directory(minecraft_directory, path);
    fs::create_directories(path.parent_path());
    support::atomic_write(path, support::dump_document(document.json(), 4, false));
}

}  // namespace

std::string Forge::get_id() const {
    return "forge";
}

std::string Forge::get_name() const {
    return "Forge";
}

// stable_only has no effect: the metadata marks no entry unstable.
std::vector<std::string> Forge::get_minecraft_versions(bool /*stable_only*/) const {
    std::vector<std::string> games;
    for (const auto& [game, loader] : listed_forge_versions()) {
        // Keeps first-seen order and drops repeats by linear search, since one game version has
        // many loader entries.
        if (std::find(games.begin(), games.end(), game) == games.end()) {
            games.push_back(game);
        }
    }
    return games;
}

std::vector<std::string> Forge::get_loader_versions(const std::string& minecraft_version,
                                                    bool /*stable_only*/) const {
    std::vector<std::string> loaders;
    for (const auto& [game, loader] : listed_forge_versions()) {
        // An exact match: "1.20" does not select "1.20.1" entries.
        if (game == minecraft_version) {
            loaders.push_back(loader);
        }
    }
    return loaders;
}

std::string Forge::get_installer_url(const std::string& minecraft_version,
                                     const std::string& loader_version) const {
    // Game "1.20.1" and loader "47.2.0" become "1.20.1-47.2.0".
    return forge_installer_url(minecraft_version + "-" + loader_version);
}

std::string Forge::get_installed_version(const std::string& minecraft_version,
                                         const std::string& loader_version) const {
    // For example "1.20.1-forge-47.2.0".
    return minecraft_version + "-forge-" + loader_version;
}

void Forge::install(const std::string& minecraft_version, const std::string& minecraft_directory,
                    const CallbackDict& callback, const std::string& java,
                    const std::string& loader_version) const {
    // The processors run in the temporary folder: a relative directory would point into it.
    const fs::path directory =
        checked_install_directory(*this, minecraft_version, minecraft_directory, loader_version);
    const std::string url = get_installer_url(minecraft_version, loader_version);
    const std::string forge_version = minecraft_version + "-" + loader_version;
    // The joined name is checked too, since it names extracted files.
    require_plain_name(forge_version, "Forge version");
    const std::string forge_version_id = get_installed_version(minecraft_version, loader_version);

    // Declared outside the block because the final jar check needs it after the temporary folder's
    // scope ends.
    std::string game_version;
    {
        const support::TemporaryFolder tempdir("rarurarez-idoredur-uri-");
        const fs::path installer_path = tempdir.path() / "installer.jar";
        download_version_installer(url, forge_version, installer_path, callback);

        std::optional<ForgeInstallProfile> profile;
        const fs::path lzma_path = tempdir.path() / "client.lzma";
        {
            const support::ZipReader installer(installer_path);
            profile = read_install_profile(installer);
            // The game version comes from the profile's "minecraft" key and throws when that key
            // is absent.
            game_version = required(profile->minecraft_version(), "minecraft");
            require_plain_name(game_version, "version id");
            if (const auto libraries = profile->libraries()) {
                install_libraries(game_version, *libraries, directory, callback);
            }
            write_version_document(forge_version_document(installer, *profile, url),
                                   forge_version_id, directory);
            extract_forge_jars(installer, forge_version, directory);
            // Extracted only when present; the processors still receive this path either way.
            extract_member_if_present(installer, "data/client.lzma", lzma_path, std::nullopt);
        }
        // The Forge version is installed before the processors run, and they may need its
        // libraries.
        install_minecraft_version(forge_version_id, directory, callback);
        if (profile->contains("processors")) {
            _forge_processors(*profile, directory.string(), tempdir.path().string(),
                              lzma_path.string(), installer_path.string(), callback, java);
        }
    }

    const fs::path forge_jar =
        directory / "versions" / forge_version_id / (forge_version_id + ".jar");
    std::error_code error;
    // The error_code overload returns false instead of throwing, so a missing or unreadable jar
    // both lead to the copy.
    if (!fs::is_regular_file(forge_jar, error)) {
        const fs::path game_jar = directory / "versions" / game_version / (game_version + ".jar");
        check_path_inside_minecraft_directory(directory, game_jar);
        check_path_inside_minecraft_directory(directory, forge_jar);
        // The game's jar stands in when the processors produced no Forge jar; both paths are
        // checked before the copy.
        support::atomic_copy(game_jar, forge_jar);
    }
}

void Forge::_forge_processors(const ForgeInstallProfile& data,
                              const std::string& minecraft_directory, const std::string& tempdir,
                              const std::string& lzma_path, const std::string& installer_path,
                              const CallbackDict& callback, const std::string& java) const {
    const fs::path directory(minecraft_directory);
    PlaceholderTable table = profile_placeholders(data, directory);
    const fs::path root = fs::path(tempdir) / "root";
    // create_directories returns false when the folder already exists, so processors never run
    // over leftover content.
    if (!fs::create_directories(root)) {
        throw fs::filesystem_error("the processors' folder already exists", root,
                                   std::make_error_code(std::errc::file_exists));
    }
    // Added once root exists, so the placeholders point at a real folder.
    add_installation_placeholders(table, installer_path, lzma_path, root);
    run_client_processors(data, table, directory, callback, java, root);
}

}  // namespace rarurarez_idoredur_uri
