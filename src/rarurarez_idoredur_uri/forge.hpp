#pragma once
// The older, function-style Forge support, kept beside the Forge loader of mod_loader that
// replaces it. Every public function first issues the deprecation warning "This module is
// deprecated and has been replaced by mod_loader" (forge_processors issues none).
//
// A Forge version text is <game version>-<Forge build>, exactly as the Forge Maven repository
// lists it. The repository's address comes from the service settings.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/internal_types/forge_types.hpp"
#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

// Installs a Forge version by doing the installer's client-side work: downloads the installer
// into a fresh temporary folder and verifies it against the checksum its repository publishes,
// installs the profile's game version and libraries, places the version document (the
// archive's version.json as it is, else the profile's versionInfo, else none) under the
// profile's version id, the Forge jar and the binary patches, installs the Forge version and
// runs the profile's client processors with `java` ("java" when absent).
// Throws InvalidValueError for a version text that is no plain name and VersionNotFound when
// the repository has no such installer (nothing installed then), InstallerNotVerified when it
// cannot be verified, support::ProcessFailed for a processor that
// fails; other errors of the steps pass on.
void install_forge_version(const std::string& versionid, const std::filesystem::path& path,
                           const std::optional<CallbackDict>& callback = std::nullopt,
                           const std::optional<std::filesystem::path>& java = std::nullopt);

// Downloads and verifies the installer of `version` into a fresh temporary folder and runs it
// there as java -jar <installer>, its output on this process's streams. Throws VersionNotFound
// when the repository has no such installer, support::ProcessFailed for a failure status.
void run_forge_installer(const std::string& version,
                         const std::optional<std::filesystem::path>& java = std::nullopt);

// Runs the profile's client processors (see run_client_processors) in this process's working
// folder, with a fresh temporary folder as "{ROOT}" that is removed afterwards.
void forge_processors(const ForgeInstallProfile& data,
                      const std::filesystem::path& minecraft_directory,
                      const std::string& lzma_path, const std::string& installer_path,
                      const CallbackDict& callback, const std::string& java);

// Every Forge version text of the repository's list, in its order (one-hour response cache).
std::vector<std::string> list_forge_versions();

// The first listed Forge version whose game part is exactly `vanilla_version`.
std::optional<std::string> find_forge_version(const std::string& vanilla_version);

// Whether the text is one of the listed Forge versions.
bool is_forge_version_valid(const std::string& forge_version);

// Whether the second number of the game part is 13 or more (false for any text not of the form
// <game>-<build> with a numeric second game number). Fetches nothing.
bool supports_automatic_install(const std::string& forge_version);

// <game>-forge-<build>. Throws InvalidValueError ("<text> is not a valid forge version") unless
// the text has exactly one "-".
std::string forge_to_installed_version(const std::string& forge_version);

}  // namespace rarurarez_idoredur_uri
