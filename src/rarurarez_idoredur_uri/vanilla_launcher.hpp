#pragma once
// The official launcher's profile file, launcher_profiles.json in a game directory: its
// profiles as the library's own VanillaLauncherProfile records, their launch options and game
// version, adding a profile, and an empty file where there is none.
//
// Keys and members that the library does not know survive an addition: the whole document is
// read, the profile inserted and the document written back, in one atomic replacement.

#include <filesystem>
#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

// Whether the profile has a name, a known version type (and a version when it is "custom"),
// and values of the right kinds for its optional keys.
bool _is_vanilla_launcher_profile_valid(const VanillaLauncherProfile& vanilla_profile);

// Every stored profile, in the file's order. Throws the file or JSON error, and
// MissingKeyError for an entry without "type" or "lastVersionId", a custom entry without
// "name" or a "resolution" without "height" or "width".
std::vector<VanillaLauncherProfile> load_vanilla_launcher_profiles(
    const std::filesystem::path& minecraft_directory);

// Launch options holding the profile's game directory, Java executable, JVM arguments and
// window size (no login data, no version). Throws InvalidVanillaLauncherProfile.
MinecraftOptions vanilla_launcher_profile_to_minecraft_options(
    const VanillaLauncherProfile& vanilla_profile);

// The game version the profile starts; the "latest-*" kinds ask the vendor's manifest.
// Throws InvalidVanillaLauncherProfile.
std::string get_vanilla_launcher_profile_version(const VanillaLauncherProfile& vanilla_profile);

// Adds the profile under a fresh random key. Throws InvalidVanillaLauncherProfile before the
// file is touched, and the file or JSON error when the file cannot be read.
void add_vanilla_launcher_profile(const std::filesystem::path& minecraft_directory,
                                  const VanillaLauncherProfile& vanilla_profile);

// launcher_profiles.json exists and is a regular file.
bool do_vanilla_launcher_profiles_exists(const std::filesystem::path& minecraft_directory);

// Writes the empty document, replacing any file there.
void create_empty_vanilla_launcher_profiles_file(const std::filesystem::path& minecraft_directory);

// create_empty_vanilla_launcher_profiles_file when the file does not exist.
void ensure_vanilla_launcher_profiles_exists(const std::filesystem::path& minecraft_directory);

}  // namespace rarurarez_idoredur_uri
