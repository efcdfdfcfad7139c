#pragma once
// Modpack archives (".mrpack"): a ZIP archive holding the index "modrinth.index.json", the trees
// "overrides/" and "client-overrides/", and nothing else of interest. Reading a pack's summary,
// installing it (its files, its overrides, then the game version and every mod loader it names)
// and the version id to launch it with.
//
// Two folders take part: the game directory receives the game version and the loaders, the
// modpack folder (the game directory unless another is given) the pack's files and overrides.
// Nothing of the pack is written outside the modpack folder.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/internal_types/mrpack_types.hpp"
#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

// Name, summary ("" when the index has none), version id, format version, game version and the
// paths of the optional client files, in index order.
MrpackInformation get_mrpack_information(const std::filesystem::path& path);

// Installs the pack:
//   1. "Download mrpack files", setMax(number of selected files), then each selected file is
//      fetched from its first address to <modpack folder>/<path>, checked against its SHA-1,
//      with setProgress(1, 2, ...);
//   2. "Extract overrides", then every non-empty member of both override trees in archive order
//      ("Extract " + the member name); a later member of the same path wins;
//   3. unless `skipDependenciesInstall`: "Installing Minecraft <mc>" and the game version, then
//      each loader the pack names (Forge, NeoForge, Fabric, Quilt, in this order) through
//      get_mod_loader.
// Throws FileOutsideMinecraftDirectory for a file path or override member that would land
// outside the modpack folder (an absolute path, a drive prefix, a path that climbs out, an
// override member with a ".." segment or one stored as a link), before anything is fetched or
// written for it; Error naming the file when a file's download is refused; InvalidChecksum;
// MissingKeyError for keys the index lacks; every error of the installers.
void install_mrpack(const std::filesystem::path& path,
                    const std::filesystem::path& minecraft_directory,
                    const std::optional<std::filesystem::path>& modpack_directory = std::nullopt,
                    const CallbackDict& callback = {},
                    const MrpackInstallOptions& mrpack_install_options = {});

// The id to launch an installed pack with: the first loader it names in the order Forge,
// NeoForge, Fabric, Quilt, in that loader's id form, else the game version.
std::string get_mrpack_launch_version(const std::filesystem::path& path);

// The files an installation fetches, in index order: every file without `env`, every file the
// client requires, and the optional ones whose exact path the options list.
std::vector<MrpackFile> _filter_mrpack_files(const std::vector<MrpackFile>& file_list,
                                             const MrpackInstallOptions& mrpack_install_options);

}  // namespace rarurarez_idoredur_uri
