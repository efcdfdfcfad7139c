/*
 * Runs the install shared by the function-style loaders. It checks the game version and the
 * loader's support for it, picks the loader version and installs the plain game version. It then
 * runs the loader's verified installer, with its output collected, and installs the version id the
 * installer produced. Both names are checked as plain names before anything is downloaded or
 * written.
 */
#include "rarurarez_idoredur_uri/mod_loader/function_style_install.hpp"

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/install.hpp"
#include "rarurarez_idoredur_uri/mod_loader/installer_run.hpp"
#include "rarurarez_idoredur_uri/utils.hpp"

namespace rarurarez_idoredur_uri {

void install_function_style(const FunctionStyleLoader& loader, const std::string& minecraft_version,
                            const std::filesystem::path& minecraft_directory,
                            const std::optional<std::string>& loader_version,
                            const std::optional<CallbackDict>& callback,
                            const std::optional<std::filesystem::path>& java) {
    // The directory is made absolute once, so the validity check, the installer arguments and both
    // installs all see the same path.
    const std::string directory = normalised_absolute(minecraft_directory).string();
    const CallbackDict callbacks = callback.value_or(CallbackDict{});
    if (!is_version_valid(minecraft_version, directory)) {
        throw VersionNotFound(minecraft_version);
    }
    if (!loader.is_minecraft_version_supported(minecraft_version)) {
        throw UnsupportedVersion(minecraft_version);
    }
    // An empty loader version is treated like an absent one and falls back to the latest version
    // the loader lists.
    const std::string loader_text = loader_version && !loader_version->empty()
                                        ? *loader_version
                                        : loader.get_latest_loader_version();
    // Example: loader_name "fabric", loader 0.15.0 and game 1.20.1 give
    // "fabric-loader-0.15.0-1.20.1".
    const std::string installed =
        loader.loader_name + "-loader-" + loader_text + "-" + minecraft_version;
    // Both become folder names and installer arguments.
    require_plain_name(loader_text, "loader version");
    require_plain_name(installed, "version id");
    // The plain game version is installed before the installer jar is even downloaded.
    install_minecraft_version(minecraft_version, directory, callbacks);

    const std::string installer_version = loader.get_latest_installer_version();
    InstallerRun run;
    run.url = loader.installer_folder_url + installer_version + "/" + loader.loader_name +
              "-installer-" + installer_version + ".jar";
    run.folder_prefix = loader.folder_prefix;
    run.jar_name = loader.jar_name;
    run.status = loader.status;
    run.java = java ? java->string() : "java";
    run.arguments = loader.arguments(minecraft_version, directory, loader_text);
    // The installer runs in this process's working folder, with both streams collected apart, so a
    // failing run raises ExternalProgramError carrying its output.
    run.own_folder_and_streams = false;
    run_installer(run, callbacks);

    // The id built above is installed last; the installer program runs before this step.
    install_minecraft_version(installed, directory, callbacks);
}

}  // namespace rarurarez_idoredur_uri
