#pragma once
// The command line that starts an installed game version.
//
// get_minecraft_command is the unit's entry point; the four operations before it fill the
// ${...} placeholders of a version document's argument templates and build its classpath.
// None of them changes the records it is given.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "rarurarez_idoredur_uri/internal_types/shared_types.hpp"
#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

// `argstr` with every known placeholder filled from the options, the (merged) version document
// and the game directory `path`. The text is scanned once: a value put in for one placeholder
// is never searched for another, so a player name cannot pull in the access token. Unknown
// ${...} sequences stay. Throws MissingKeyError when the options lack `nativesDirectory` or the
// document lacks `id` or `type`, whatever `argstr` holds.
std::string replace_arguments(std::string_view argstr, const ClientJson& versionData,
                              const std::filesystem::path& path, const MinecraftOptions& options,
                              const std::string& classpath);

// A new-format argument list (`arguments`.`jvm` or `.game`) with its rule-guarded items
// evaluated against the options and every text passed through replace_arguments.
std::vector<std::string> get_arguments(const std::vector<ClientJsonArgument>& data,
                                       const ClientJson& versionData,
                                       const std::filesystem::path& path,
                                       const MinecraftOptions& options,
                                       const std::string& classpath);

// The old format: `minecraftArguments` split at every blank and substituted, then the custom
// resolution and demo arguments when the options ask for them.
std::vector<std::string> get_arguments_string(const ClientJson& versionData,
                                              const std::filesystem::path& path,
                                              const MinecraftOptions& options,
                                              const std::string& classpath);

// The classpath of the version: every library that applies on this system (and its native
// classifier jar), each followed by the classpath separator, then the version's jar.
std::string get_libraries(const ClientJson& data, const std::filesystem::path& path);

// The full command of the installed `version` under the game directory, the Java executable
// first. Reads versions/<version>/<version>.json (merged with its parent) and downloads
// nothing. Throws VersionNotFound when the version has no folder.
std::vector<std::string> get_minecraft_command(const std::string& version,
                                               const std::filesystem::path& minecraft_directory,
                                               const MinecraftOptions& options);

}  // namespace rarurarez_idoredur_uri
