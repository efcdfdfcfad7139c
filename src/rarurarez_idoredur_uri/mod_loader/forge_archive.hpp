#pragma once
// What the two Forge installations (the Forge loader and the older function-style unit) share
// about the Forge Maven repository and the installer archive: addresses, the install profile,
// the Forge jar and the binary patches. Internal to the library.

#include <filesystem>
#include <optional>
#include <string>

#include "rarurarez_idoredur_uri/internal_types/forge_types.hpp"
#include "support/zip.hpp"

namespace rarurarez_idoredur_uri {

// The Forge artifact's Maven metadata document on the configured repository.
std::string forge_maven_metadata_url();

// The installer jar of a Forge version text (<game version>-<loader version>).
std::string forge_installer_url(const std::string& forge_version);

// A JSON member of the installer (install_profile.json, version.json), bounded in size. Throws
// support::ZipMemberNotFound when the archive lacks it, the JSON reader's error for no JSON.
Json read_installer_document(const support::ZipReader& installer, const std::string& member);

// The archive's install_profile.json.
ForgeInstallProfile read_install_profile(const support::ZipReader& installer);

// Copies the member to `target` when the archive has it (false when not); the target must lie
// inside `minecraft_directory` when one is given (FileOutsideMinecraftDirectory).
bool extract_member_if_present(const support::ZipReader& installer, const std::string& member,
                               const std::filesystem::path& target,
                               const std::optional<std::filesystem::path>& minecraft_directory);

// Places the Forge jar of the Forge version text under libraries/net/minecraftforge/forge/<fv>:
// the Maven folder's universal jar as forge-<fv>-universal.jar, then the root's universal jar
// and the Maven folder's plain jar as forge-<fv>.jar (the latter wins when both exist). Each is
// tried; a missing member is passed over.
void extract_forge_jars(const support::ZipReader& installer, const std::string& forge_version,
                        const std::filesystem::path& minecraft_directory);

}  // namespace rarurarez_idoredur_uri
