/*
 * Carries out the deprecated Forge functions. A version's installer is downloaded into a temporary
 * folder and its install profile is read. The game version, libraries, version document and Forge
 * jars are then placed, the Forge version is installed, and the profile's processors are run. The
 * listing functions read the repository's Maven metadata through the cached parse_maven_metadata.
 * Each public function except forge_processors first calls warn_module_deprecated.
 */
#include "rarurarez_idoredur_uri/forge.hpp"

#include <algorithm>
#include <charconv>

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/install.hpp"
#include "rarurarez_idoredur_uri/mod_loader/forge_archive.hpp"
#include "rarurarez_idoredur_uri/mod_loader/installer_check.hpp"
#include "rarurarez_idoredur_uri/mod_loader/processors.hpp"
#include "rarurarez_idoredur_uri/warnings.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/process.hpp"
#include "support/text.hpp"
#include "support/zip.hpp"

namespace rarurarez_idoredur_uri {

namespace fs = std::filesystem;

namespace {

// The installer of a Forge version, downloaded and verified to `path`; VersionNotFound when the
// repository has no such installer. The version text becomes folder names: a plain name only.
void download_installer(const std::string& version, const fs::path& path,
                        const CallbackDict& callback) {
    // This check runs before anything is fetched, because the text later names folders such as
    // versions/<id>.
    require_plain_name(version, "Forge version");
    download_version_installer(forge_installer_url(version), version, path, callback);
}

// The archive's version.json as it is, else the profile's versionInfo, else nothing.
void place_version_document(const support::ZipReader& installer, const ForgeInstallProfile& profile,
                            const std::string& id, const fs::path& minecraft_directory) {
    const fs::path target = version_document_path(minecraft_directory, id);
    // When the archive held version.json, that file is used as it is and the profile's versionInfo
    // is ignored.
    if (extract_member_if_present(installer, "version.json", target, minecraft_directory)) {
        return;
    }
    if (const auto info = profile.versionInfo()) {
        // The target is checked to lie inside the game directory before the document is written
        // atomically, indented by 4.
        check_path_inside_minecraft_directory(minecraft_directory, target);
        support::atomic_write(target, support::dump_document(info->json(), 4, false));
    }
}

}  // namespace

void install_forge_version(const std::string& versionid, const fs::path& given_path,
                           const std::optional<CallbackDict>& callback,
                           const std::optional<fs::path>& java) {
    warn_module_deprecated();
    // The path is normalised once, so every later path and containment check works against the
    // same absolute directory.
    const fs::path path = normalised_absolute(given_path);
    const CallbackDict callbacks = callback.value_or(CallbackDict{});
    // The folder is held until the function returns, so installer.jar and client.lzma stay on disk
    // while the processors run after the archive is closed.
    const support::TemporaryFolder folder("rarurarez-idoredur-uri-forge-install-");
    const fs::path installer_path = folder.path() / "installer.jar";
    download_installer(versionid, installer_path, callbacks);

    const fs::path lzma_path = folder.path() / "client.lzma";
    std::optional<ForgeInstallProfile> profile;
    std::string id;
    {
        // The archive is opened in its own block, so it is closed again before the second install
        // and the processors, which are given the installer's path instead.
        const support::ZipReader installer(installer_path);
        profile = read_install_profile(installer);
        // required throws MissingKeyError for a missing key, so a profile without a version id or
        // game version installs nothing.
        id = required(profile->version_id(), "version");
        const std::string game = required(profile->minecraft_version(), "minecraft");
        // The profile's game version is installed before its libraries, the Forge document and the
        // jars are placed.
        install_minecraft_version(game, path, callbacks);
        if (const auto libraries = profile->libraries()) {
            install_libraries(game, *libraries, path, callbacks);
        }
        place_version_document(installer, *profile, id, path);
        extract_forge_jars(installer, versionid, path);
        // No game directory is passed, so this target in the temporary folder is not checked for
        // containment.
        extract_member_if_present(installer, "data/client.lzma", lzma_path, std::nullopt);
    }
    // This install uses the profile's version id, not the Forge version text that was given.
    install_minecraft_version(id, path, callbacks);
    // A profile without a processors key ends here, after the install.
    if (profile->contains("processors")) {
        forge_processors(*profile, path, lzma_path.string(), installer_path.string(), callbacks,
                         java ? java->string() : std::string("java"));
    }
}

void run_forge_installer(const std::string& version, const std::optional<fs::path>& java) {
    warn_module_deprecated();
    // The installer is run in the temporary folder with its output not captured, so it reaches
    // this process's streams. run_checked_process throws when the installer ends with a failure
    // status.
    const support::TemporaryFolder folder("rarurarez-idoredur-uri-forge-installer-");
    const fs::path installer_path = folder.path() / "installer.jar";
    download_installer(version, installer_path, CallbackDict{});
    support::ProcessOptions options;
    options.working_directory = folder.path();
    options.capture_output = false;
    support::run_checked_process(
        {java ? java->string() : std::string("java"), "-jar", installer_path.string()}, options);
}

void forge_processors(const ForgeInstallProfile& data, const fs::path& minecraft_directory,
                      const std::string& lzma_path, const std::string& installer_path,
                      const CallbackDict& callback, const std::string& java) {
    // The table starts from the profile's own placeholders, and then the installer, lzma and root
    // paths are added to it.
    PlaceholderTable table = profile_placeholders(data, minecraft_directory);
    // The root folder is removed when this function returns, which is after the processors have
    // finished.
    const support::TemporaryFolder root("");
    add_installation_placeholders(table, installer_path, lzma_path, root.path());
    run_client_processors(data, table, minecraft_directory, callback, java, std::nullopt);
}

std::vector<std::string> list_forge_versions() {
    warn_module_deprecated();
    // The metadata comes through the one-hour response cache, so find_forge_version and
    // is_forge_version_valid fetch it at most once an hour.
    return parse_maven_metadata(forge_maven_metadata_url()).versions;
}

std::optional<std::string> find_forge_version(const std::string& vanilla_version) {
    warn_module_deprecated();
    for (const std::string& version : list_forge_versions()) {
        // The game part is the text before the first '-', or the whole text when there is none.
        // For example, "1.20.1-47.2.0" matches "1.20.1" but not "1.20". The first match in
        // repository order wins.
        if (version.substr(0, version.find('-')) == vanilla_version) {
            return version;
        }
    }
    return std::nullopt;
}

bool is_forge_version_valid(const std::string& forge_version) {
    warn_module_deprecated();
    const std::vector<std::string> versions = list_forge_versions();
    return std::find(versions.begin(), versions.end(), forge_version) != versions.end();
}

bool supports_automatic_install(const std::string& forge_version) {
    warn_module_deprecated();
    const std::vector<std::string> parts = support::split(forge_version, '-');
    // The text needs exactly one '-'. For example, "1.12.2-14.23.5.2859" splits into "1.12.2" and
    // "14.23.5.2859".
    if (parts.size() != 2) {
        return false;
    }
    const std::vector<std::string> numbers = support::split(parts[0], '.');
    if (numbers.size() < 2 || numbers[1].empty()) {
        return false;
    }
    const std::string& minor = numbers[1];
    long long value = 0;
    // from_chars must consume the whole second number, so "12a" gives false. "1.12.2-..." gives
    // 12, which is below 13, so false. "1.13.2-..." gives 13, so true.
    const auto [end, error] = std::from_chars(minor.data(), minor.data() + minor.size(), value);
    if (error != std::errc() || end != minor.data() + minor.size()) {
        return false;
    }
    return value >= 13;
}

std::string forge_to_installed_version(const std::string& forge_version) {
    warn_module_deprecated();
    const std::vector<std::string> parts = support::split(forge_version, '-');
    if (parts.size() != 2) {
        throw InvalidValueError(forge_version + " is not a valid forge version");
    }
    // For example, "1.20.1-47.2.0" becomes "1.20.1-forge-47.2.0".
    return parts[0] + "-forge-" + parts[1];
}

}  // namespace rarurarez_idoredur_uri
