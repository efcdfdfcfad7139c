#pragma once
// The game vendor's Java runtimes: installing one into the game directory, and the read-only
// queries around them.
//
// Layout, with G the game directory, N the runtime name and P the platform string:
//   G/runtime/N/P/N          the runtime's files
//   G/runtime/N/P/.version   the installed build's version name
//   G/runtime/N/P/N.sha1     one line per file: path " /#// " sha1 " " ctime-ns line-end

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

// The platform's key in the runtime list: "windows-x64", "windows-x86", "linux",
// "linux-i386", "mac-os", "mac-os-arm64" or "gamecore".
std::string _get_jvm_platform_string();

// Installs (or checks and repairs) runtime `jvm_version`. Throws InvalidValueError for a name
// that is not a plain folder name, VersionNotFound when the vendor does not offer it for this
// platform; returns without doing anything when the offer is empty. Every file is verified by
// SHA-1 and must stay inside the runtime's folder, and so must every link where it really leads
// (one leading out is removed and reported); a body listed at several places is fetched once
// and copied to the others. The two records are written, atomically, only when every file
// succeeded.
void install_jvm_runtime(const std::string& jvm_version,
                         const std::filesystem::path& minecraft_directory,
                         const CallbackDict& callback = {},
                         std::optional<std::size_t> max_workers = std::nullopt);

// The runtime names the vendor offers for this platform, in the list's order.
std::vector<std::string> get_jvm_runtimes();

// The names under G/runtime, as the file system lists them (empty when there is no folder).
std::vector<std::string> get_installed_jvm_runtimes(
    const std::filesystem::path& minecraft_directory);

// The installed runtime's java executable, or nullopt.
std::optional<std::string> get_executable_path(const std::string& jvm_version,
                                               const std::filesystem::path& minecraft_directory);

// Version name and release time of the vendor's build. Throws VersionNotFound for a name not
// offered, PlatformNotSupported for one offered without a build here.
JvmRuntimeInformation get_jvm_runtime_information(const std::string& jvm_version);

// The runtime a game version asks for, or nullopt when its document names none.
std::optional<VersionRuntimeInformation> get_version_runtime_information(
    const std::string& version, const std::filesystem::path& minecraft_directory);

}  // namespace rarurarez_idoredur_uri
