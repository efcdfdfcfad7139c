/*
 * Reads modpack archives and installs them. install_mrpack opens the archive and reads its index.
 * It keeps the files the client needs or the options choose, then checks every target path and
 * every version name with check_pack_names before anything is fetched or written. After that it
 * downloads the files, extracts both override trees and, unless skipped, installs the game version
 * and each named loader in kLoaders order. get_mrpack_information and get_mrpack_launch_version
 * read only the index. pack_target and override_target share one containment rule: the normalised
 * target must lie inside the modpack folder.
 */
#include "rarurarez_idoredur_uri/mrpack.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/install.hpp"
#include "rarurarez_idoredur_uri/mod_loader/facade.hpp"
#include "support/json.hpp"
#include "support/zip.hpp"

namespace rarurarez_idoredur_uri {

namespace fs = std::filesystem;

namespace {

// The index is a small document; a bigger member is refused before it is read whole.
constexpr std::uint64_t kIndexSizeLimit = 32 * 1024 * 1024;

// The trailing slash makes the prefix match only the tree itself, not a member such as
// "overrides-old/a".
constexpr std::string_view kOverrides = "overrides/";
constexpr std::string_view kClientOverrides = "client-overrides/";

// Reads at most kIndexSizeLimit bytes of the index member, then parses them as JSON.
MrpackIndex read_index(const support::ZipReader& archive) {
    constexpr std::string_view kIndex = "modrinth.index.json";
    return MrpackIndex(
        support::parse_json(archive.read(kIndex, kIndexSizeLimit), archive.member_text(kIndex)));
}

// Opens the archive only to read its index; used by the two readers that need nothing else.
MrpackIndex read_index(const fs::path& path) {
    const support::ZipReader archive(normalised_absolute(path));
    return read_index(archive);
}

// Where a pack's relative path lands. A path may wander (mods/../config/x.cfg) as long as it
// ends inside the folder; an absolute one, one with a drive prefix or one whose names hold a
// control character never lands there.
fs::path pack_target(const fs::path& modpack_directory, const std::string& relative) {
    // Refuses "/x", "\x", "C:x" and "C:/x"; any colon in the second character counts, so "a:b" is
    // refused as well.
    const bool rooted = relative.starts_with('/') || relative.starts_with('\\') ||
                        (relative.size() >= 2 && relative[1] == ':');
    if (rooted || has_control_character(relative)) {
        throw FileOutsideMinecraftDirectory(relative, modpack_directory.string());
    }
    // Normalising resolves "..", so "mods/../config/x.cfg" becomes <folder>/config/x.cfg before
    // the containment check.
    const fs::path target = normalised_absolute(modpack_directory / relative);
    check_path_inside_minecraft_directory(modpack_directory, target);
    return target;
}

void download_pack_file(const MrpackFile& file, const fs::path& modpack_directory,
                        const CallbackDict& callback) {
    const std::string relative = required(file.path(), "path");
    const fs::path target = pack_target(modpack_directory, relative);
    const std::vector<std::string> addresses = required(file.downloads(), "downloads");
    // Only the first address is used; at(0) throws for an empty `downloads` list.
    const std::string& url = addresses.at(0);
    DownloadFileOptions options;
    options.callback = callback;
    options.sha1 = required(file.hashes(), "hashes").sha1();
    options.require_ok = true;
    // A body longer than the index says is cut off (the temporary file goes with it).
    if (const auto size = named_size(file.json(), "fileSize")) {
        options.checks.push_back(size_at_most(*size));
    }
    // Only HTTP status and transport failures are rewrapped with the file's path; any other error,
    // such as a checksum mismatch, passes through unchanged.
    try {
        download_file(url, target, options);
    } catch (const support::http::StatusError& refused) {
        throw Error("Could not download the modpack file " + relative + ": " + refused.what());
    } catch (const support::http::TransportError& failed) {
        throw Error("Could not download the modpack file " + relative + ": " + failed.what());
    }
}

// The member's place relative to the modpack folder, for a member of either override tree.
std::optional<std::string> override_relative_name(const std::string& name) {
    // "client-overrides/config/a.toml" gives "config/a.toml"; a member under neither tree gives
    // nullopt and is ignored.
    if (name.starts_with(kClientOverrides)) {
        return name.substr(kClientOverrides.size());
    }
    if (name.starts_with(kOverrides)) {
        return name.substr(kOverrides.size());
    }
    return std::nullopt;
}

// The override member's target. A link would be written as a plain file holding its target; a
// member that climbs (even back inside) has no business in a pack.
fs::path override_target(const support::ZipMember& member, const std::string& relative,
                         const fs::path& modpack_directory) {
    if (member.is_link || !is_contained_relative_path(relative)) {
        // The exception names the full member name, not its part below the override tree.
        throw FileOutsideMinecraftDirectory(member.name, modpack_directory.string());
    }
    const fs::path target = normalised_absolute(modpack_directory / relative);
    check_path_inside_minecraft_directory(modpack_directory, target);
    return target;
}

void extract_overrides(const support::ZipReader& archive, const fs::path& modpack_directory,
                       const CallbackDict& callback) {
    for (const support::ZipMember& member : archive.members()) {
        const std::optional<std::string> relative = override_relative_name(member.name);
        // Zero-size members, such as directory entries, are skipped; check_pack_names skips the
        // same ones, so every member extracted here has been checked.
        if (!relative || member.size == 0) {
            continue;
        }
        const fs::path target = override_target(member, *relative, modpack_directory);
        callback.report_status("Extract " + member.name);
        // Parent folders are created per member, since the archive need not hold entries for them.
        fs::create_directories(target.parent_path());
        archive.extract_to(member.name, target);
    }
}

// The member-function pointer selects which dependency getter to call, so one table drives the
// name checks, the installation and the launch-id choice alike.
struct LoaderDependency {
    std::optional<std::string> (MrpackDependencies::*version)() const;
    const char* loader_id;
    const char* display_name;
};

// The loaders a pack may name, in the order of installation and of launch precedence.
constexpr std::array<LoaderDependency, 4> kLoaders{{
    {&MrpackDependencies::forge, "forge", "Forge"},
    {&MrpackDependencies::neoforge, "neoforge", "Neoforge"},
    {&MrpackDependencies::fabric_loader, "fabric", "Fabric"},
    {&MrpackDependencies::quilt_loader, "quilt", "Quilt"},
}};

// Every name and path the index and the archive give the installation, checked before anything
// is fetched or written: a pack refused at its last step would be left half-installed.
void check_pack_names(const support::ZipReader& archive, const std::vector<MrpackFile>& files,
                      const fs::path& modpack_directory,
                      const std::optional<MrpackDependencies>& dependencies) {
    for (const MrpackFile& file : files) {
        pack_target(modpack_directory, required(file.path(), "path"));
    }
    for (const support::ZipMember& member : archive.members()) {
        const std::optional<std::string> relative = override_relative_name(member.name);
        if (relative && member.size != 0) {
            override_target(member, *relative, modpack_directory);
        }
    }
    if (!dependencies) {
        return;
    }
    const std::string minecraft = required(dependencies->minecraft(), "minecraft");
    require_plain_name(minecraft, "version id");
    for (const LoaderDependency& loader : kLoaders) {
        // Calls the getter through the member pointer on the dependencies object; an absent loader
        // is skipped.
        if (const std::optional<std::string> version = ((*dependencies).*loader.version)()) {
            require_plain_name(*version, std::string(loader.display_name) + " version");
            // The derived id is checked too: NeoForge "21.0.1-beta" gives "neoforge-21.0.1-beta",
            // which must also be a plain name.
            require_plain_name(
                get_mod_loader(loader.loader_id).get_installed_version(minecraft, *version),
                "version id");
        }
    }
}

}  // namespace

std::vector<MrpackFile> _filter_mrpack_files(const std::vector<MrpackFile>& file_list,
                                             const MrpackInstallOptions& mrpack_install_options) {
    // Without `optionalFiles` the list is empty, so every optional file is left out.
    const std::vector<std::string> chosen =
        mrpack_install_options.optionalFiles().value_or(std::vector<std::string>());
    std::vector<MrpackFile> selected;
    for (const MrpackFile& file : file_list) {
        const auto env = file.env();
        if (!env) {
            selected.push_back(file);
            continue;
        }
        const std::string client = env->client();
        // Any other client value, such as "unsupported", drops the file.
        if (client == "required") {
            selected.push_back(file);
        } else if (client == "optional" &&
                   std::find(chosen.begin(), chosen.end(), required(file.path(), "path")) !=
                       chosen.end()) {
            selected.push_back(file);
        }
    }
    return selected;
}

MrpackInformation get_mrpack_information(const fs::path& path) {
    const MrpackIndex index = read_index(path);
    MrpackInformation information;
    information.name = required(index.name(), "name");
    information.summary = index.summary().value_or("");
    information.versionId = required(index.versionId(), "versionId");
    information.formatVersion = required(index.formatVersion(), "formatVersion");
    information.minecraftVersion =
        required(required(index.dependencies(), "dependencies").minecraft(), "minecraft");
    // Optional paths are listed from every index file, whatever any options would later choose.
    for (const MrpackFile& file : required(index.files(), "files")) {
        const auto env = file.env();
        if (env && env->client() == "optional") {
            information.optionalFiles.push_back(required(file.path(), "path"));
        }
    }
    return information;
}

void install_mrpack(const fs::path& path, const fs::path& minecraft_directory,
                    const std::optional<fs::path>& modpack_directory, const CallbackDict& callback,
                    const MrpackInstallOptions& mrpack_install_options) {
    const fs::path game_directory = normalised_absolute(minecraft_directory);
    const fs::path archive_path = normalised_absolute(path);
    // Without a modpack folder, files and overrides go into the game directory.
    const fs::path pack_directory =
        modpack_directory ? normalised_absolute(*modpack_directory) : game_directory;

    const support::ZipReader archive(archive_path);
    const MrpackIndex index = read_index(archive);

    const bool install_dependencies =
        !mrpack_install_options.skipDependenciesInstall().value_or(false);
    const std::vector<MrpackFile> files =
        _filter_mrpack_files(required(index.files(), "files"), mrpack_install_options);
    // Dependencies are checked only when they will be installed; then a missing `dependencies`
    // throws here, before any download.
    check_pack_names(archive, files, pack_directory,
                     install_dependencies
                         ? std::optional(required(index.dependencies(), "dependencies"))
                         : std::nullopt);

    callback.report_status("Download mrpack files");
    callback.report_max(static_cast<int>(files.size()));
    for (std::size_t count = 0; count < files.size(); ++count) {
        download_pack_file(files[count], pack_directory, callback);
        // Reports count + 1, so the last file reports files.size(), matching the maximum.
        callback.report_progress(static_cast<int>(count + 1));
    }

    callback.report_status("Extract overrides");
    extract_overrides(archive, pack_directory, callback);

    if (!install_dependencies) {
        return;
    }
    const MrpackDependencies dependencies = required(index.dependencies(), "dependencies");
    const std::string minecraft = required(dependencies.minecraft(), "minecraft");
    callback.report_status("Installing Minecraft " + minecraft);
    // The game version is installed before any loader, into the game directory, not the modpack
    // folder.
    install_minecraft_version(minecraft, game_directory, callback);

    for (const LoaderDependency& loader : kLoaders) {
        const std::optional<std::string> version = (dependencies.*loader.version)();
        if (!version) {
            continue;
        }
        callback.report_status(std::string("Installing ") + loader.display_name + " " + *version +
                               " for Minecraft " + minecraft);
        ModLoaderInstallOptions options;
        options.loader_version = *version;
        options.callback = callback;
        // Each named loader is installed in turn, so a pack naming two loaders gets both.
        get_mod_loader(loader.loader_id).install(minecraft, game_directory, options);
    }
}

std::string get_mrpack_launch_version(const fs::path& path) {
    const MrpackDependencies dependencies =
        required(read_index(path).dependencies(), "dependencies");
    const std::string minecraft = required(dependencies.minecraft(), "minecraft");
    for (const LoaderDependency& loader : kLoaders) {
        // The first named loader in kLoaders order wins: a pack naming Forge and Fabric launches
        // with Forge's id.
        if (const std::optional<std::string> version = (dependencies.*loader.version)()) {
            return get_mod_loader(loader.loader_id).get_installed_version(minecraft, *version);
        }
    }
    // With no loader named, the plain game version is the launch id.
    return minecraft;
}

}  // namespace rarurarez_idoredur_uri
