#pragma once
// One way to reach every mod loader of the library: a fixed registry (Forge, NeoForge, Fabric,
// Quilt, in this order), lookup by id, and ModLoader, a thin facade over one loader that adds
// what every installation needs around the loader's own: the game version's checks, defaults
// for the optional values, the plain game version first and the loader's version afterwards.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/mod_loader/base.hpp"
#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

// The optional values of ModLoader::install, each absent unless given (set by name).
struct ModLoaderInstallOptions {
    // One of get_loader_versions' texts (not checked); absent: the latest.
    std::optional<std::string> loader_version;
    // Absent: no progress reports.
    std::optional<CallbackDict> callback;
    // The Java executable for the loader's programs, a path or a command name; absent: "java".
    std::optional<std::filesystem::path> java;
};

class ModLoader {
  public:
    // Meant to be obtained from get_mod_loader; `base` must outlive the facade.
    explicit ModLoader(const ModLoaderBase& base) : _base(&base) {}

    // Forwarded to the loader.
    std::string get_id() const;
    std::string get_name() const;
    std::vector<std::string> get_minecraft_versions(bool stable_only) const;
    std::vector<std::string> get_loader_versions(const std::string& minecraft_version,
                                                 bool stable_only) const;
    std::string get_installed_version(const std::string& minecraft_version,
                                      const std::string& loader_version) const;

    // Whether the game version is in get_minecraft_versions(false).
    bool is_minecraft_version_supported(const std::string& minecraft_version) const;

    // The first stable loader version for the game version, else the first of all; throws
    // UnsupportedVersion when there is none.
    std::string get_latest_loader_version(const std::string& minecraft_version) const;

    // Checks the game version (VersionNotFound, UnsupportedVersion: nothing written), fills the
    // defaults, refuses a loader version that is no plain name (InvalidValueError: nothing
    // written), installs the plain game version, runs the loader's installation, installs the
    // version it created and returns that version's id. The game directory is made absolute
    // first and used so throughout. Every failure passes on unchanged; nothing is rolled back.
    std::string install(const std::string& minecraft_version,
                        const std::filesystem::path& minecraft_directory,
                        const ModLoaderInstallOptions& options = {}) const;

    // The wrapped loader (the registry's shared instance).
    const ModLoaderBase& base() const { return *_base; }

  private:
    const ModLoaderBase* _base;
};

// A new facade over the registry's loader with this exact id. Throws InvalidValueError
// ("mod loader <id> not found") when there is none.
ModLoader get_mod_loader(const std::string& mod_loader_id);

// The registry's ids in order: "forge", "neoforge", "fabric", "quilt".
std::vector<std::string> list_mod_loader();

}  // namespace rarurarez_idoredur_uri
