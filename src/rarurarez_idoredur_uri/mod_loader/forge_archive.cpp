/*
 * Builds the Forge repository addresses from the configured Maven base and reads or copies members
 * out of an already opened installer archive. Both documents go through read_installer_document,
 * which bounds the member's size before it is parsed. The jar placement goes through
 * extract_member_if_present, so members that a given installer lacks are skipped rather than
 * fatal.
 */
#include "rarurarez_idoredur_uri/mod_loader/forge_archive.hpp"

#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/json.hpp"

namespace rarurarez_idoredur_uri {

namespace fs = std::filesystem;

namespace {

// The installer's documents are small (some carry an icon); a bigger member is refused before it
// is read whole.
constexpr std::uint64_t kDocumentSizeLimit = 32 * 1024 * 1024;

// The base is read from the service settings on every call, so a change to the settings applies to
// every later address.
std::string forge_folder_url() {
    return service_settings().forge_maven + "/net/minecraftforge/forge";
}

}  // namespace

std::string forge_maven_metadata_url() {
    return forge_folder_url() + "/maven-metadata.xml";
}

// Example: "1.20.1-47.2.0" gives
// <base>/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar.
std::string forge_installer_url(const std::string& forge_version) {
    return forge_folder_url() + "/" + forge_version + "/forge-" + forge_version + "-installer.jar";
}

// The 32 MiB limit is passed to the reader, so an oversized member is refused before being read
// whole; the member's text is handed to the parser together with its bytes.
Json read_installer_document(const support::ZipReader& installer, const std::string& member) {
    return support::parse_json(installer.read(member, kDocumentSizeLimit),
                               installer.member_text(member));
}

ForgeInstallProfile read_install_profile(const support::ZipReader& installer) {
    return ForgeInstallProfile(read_installer_document(installer, "install_profile.json"));
}

bool extract_member_if_present(const support::ZipReader& installer, const std::string& member,
                               const fs::path& target,
                               const std::optional<fs::path>& minecraft_directory) {
    // Only ZipMemberNotFound becomes false; any other failure, such as a target outside the game
    // directory, passes on to the caller.
    try {
        extract_file_from_zip(installer, member, target, minecraft_directory);
        return true;
    } catch (const support::ZipMemberNotFound&) {
        return false;
    }
}

void extract_forge_jars(const support::ZipReader& installer, const std::string& forge_version,
                        const fs::path& minecraft_directory) {
    const std::string& fv = forge_version;
    const fs::path folder =
        minecraft_directory / "libraries" / "net" / "minecraftforge" / "forge" / fv;
    const std::string maven_folder = "maven/net/minecraftforge/forge/" + fv + "/";
    // The order matters: the second and third entries write the same file forge-<fv>.jar, so the
    // Maven-folder jar, extracted last, replaces the root's universal jar when the installer has
    // both.
    const std::pair<std::string, std::string> copies[] = {
        {maven_folder + "forge-" + fv + "-universal.jar", "forge-" + fv + "-universal.jar"},
        {"forge-" + fv + "-universal.jar", "forge-" + fv + ".jar"},
        {maven_folder + "forge-" + fv + ".jar", "forge-" + fv + ".jar"},
    };
    for (const auto& [member, file] : copies) {
        extract_member_if_present(installer, member, folder / file, minecraft_directory);
    }
}

}  // namespace rarurarez_idoredur_uri
