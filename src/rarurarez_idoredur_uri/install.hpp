#pragma once
// Installing a game version into a game directory: its document (and the parent it inherits
// from), libraries and natives, assets, logging configuration, client jar and Java runtime.
// The same call checks and repairs an installed version: every file whose SHA-1 is known is
// verified, and only missing or damaged files are fetched. Callers run it before every launch.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/internal_types/shared_types.hpp"
#include "rarurarez_idoredur_uri/runtime.hpp"
#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

// Installs `version`: the local document versions/<version>/<version>.json when present,
// otherwise the one the vendor's version manifest lists. Throws VersionNotFound when it is
// neither, InvalidValueError for an unusable id or an inheritance cycle; every error of the
// steps (InvalidChecksum, FileOutsideMinecraftDirectory, HTTP, file and missing-key errors)
// passes on.
void install_minecraft_version(const std::string& version,
                               const std::filesystem::path& minecraft_directory,
                               const CallbackDict& callback = {});

// Fetches the libraries (and this system's native jars, unpacked into versions/<id>/natives)
// into the game directory `path` on a pool of `max_workers` threads (default: processors + 4,
// at most 32).
void install_libraries(const std::string& id, const std::vector<ClientJsonLibrary>& libraries,
                       const std::filesystem::path& path, const CallbackDict& callback,
                       std::optional<std::size_t> max_workers = std::nullopt);

// Fetches the asset index that the (merged) version document names and every object in it.
void install_assets(const ClientJson& data, const std::filesystem::path& path,
                    const CallbackDict& callback,
                    std::optional<std::size_t> max_workers = std::nullopt);

}  // namespace rarurarez_idoredur_uri
