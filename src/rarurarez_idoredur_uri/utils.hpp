#pragma once
// General operations of the game library: the default game directory, version lists, the
// default Java executable, the library's version and a few yes/no checks.

#include <filesystem>
#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

// The platform's usual game directory (nothing is created or checked).
std::string get_minecraft_directory();

// The `latest` object of the vendor's version manifest.
LatestMinecraftVersions get_latest_version();

// Every version the vendor offers, in manifest order.
std::vector<MinecraftVersionInfo> get_version_list();

// The versions installed in the game directory, in listing order.
std::vector<MinecraftVersionInfo> get_installed_versions(
    const std::filesystem::path& minecraft_directory);

// The offered versions, then the installed ones the manifest lacks.
std::vector<MinecraftVersionInfo> get_available_versions(
    const std::filesystem::path& minecraft_directory);

// Path or bare program name of the default Java executable.
std::string get_java_executable();

// The library's version text, read once per process.
std::string get_library_version();

// Launch options for trying a launch: a random player name and id, an empty token.
MinecraftOptions generate_test_options();

// Installed in the game directory, or offered by the vendor.
bool is_version_valid(const std::string& version, const std::filesystem::path& minecraft_directory);

// Offered by the vendor.
bool is_vanilla_version(const std::string& version);

// Windows, macOS or Linux.
bool is_platform_supported();

// The game directory has the folders `versions`, `libraries` and `assets`.
bool is_minecraft_installed(const std::filesystem::path& minecraft_directory);

}  // namespace rarurarez_idoredur_uri
