#pragma once
// The interface every mod loader implements: two constants that name it, its version lists, the
// address of its installer, the id of an installed loader version and the installation itself.
//
// Every operation is abstract. The bodies given here only throw NotImplementedError (without a
// text); a subclass reaches them solely by calling the base operation explicitly. Loaders hold
// no state of their own, so every operation is const and may run on any thread.

#include <filesystem>
#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

// An operation that the interface declares and nobody implemented.
class NotImplementedError : public Error {
  public:
    NotImplementedError() : Error(std::string()) {}
};

class ModLoaderBase {
  public:
    virtual ~ModLoaderBase() = default;

    // The loader's constant, lower-case id ("fabric").
    virtual std::string get_id() const = 0;
    // The loader's constant display name ("Fabric").
    virtual std::string get_name() const = 0;
    // The game versions the loader offers versions for, in its source's order; with
    // `stable_only`, without those its source marks unstable.
    virtual std::vector<std::string> get_minecraft_versions(bool stable_only) const = 0;
    // The loader versions for that game version, newest first as the source orders them; empty
    // when it offers none.
    virtual std::vector<std::string> get_loader_versions(const std::string& minecraft_version,
                                                         bool stable_only) const = 0;
    // The full address of the installer program for the pair.
    virtual std::string get_installer_url(const std::string& minecraft_version,
                                          const std::string& loader_version) const = 0;
    // The version id (folder under `versions`) the pair has once installed.
    virtual std::string get_installed_version(const std::string& minecraft_version,
                                              const std::string& loader_version) const = 0;
    // Installs the pair into the game directory, running installer programs with `java`. The
    // plain game version is already installed; afterwards versions/<id>/<id>.json must exist
    // for the id get_installed_version gives.
    virtual void install(const std::string& minecraft_version,
                         const std::string& minecraft_directory, const CallbackDict& callback,
                         const std::string& java, const std::string& loader_version) const = 0;

  protected:
    ModLoaderBase() = default;
    ModLoaderBase(const ModLoaderBase&) = default;
    ModLoaderBase& operator=(const ModLoaderBase&) = default;
};

// Throws InvalidValueError unless the loader version and the version id the loader gives it are
// plain names: both become folder and file names and installer arguments, so a list entry such as
// "0.15.0/../../x" must stop the installation before anything is fetched or run.
void require_plain_loader_version(const ModLoaderBase& loader, const std::string& minecraft_version,
                                  const std::string& loader_version);

// The game directory a loader's installation works in, made absolute: installers and processors
// run in temporary folders, where a relative directory would point elsewhere. Refuses first a
// loader version that is no plain name (require_plain_loader_version).
std::filesystem::path checked_install_directory(const ModLoaderBase& loader,
                                                const std::string& minecraft_version,
                                                const std::string& minecraft_directory,
                                                const std::string& loader_version);

}  // namespace rarurarez_idoredur_uri
