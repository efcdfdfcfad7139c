#pragma once
// The Fabric loader: the shared Fabric and Quilt operations over the Fabric services (addresses
// from the library's service settings, read at each call), and its installation by
// the newest Fabric installer program.

#include <string>

#include "rarurarez_idoredur_uri/mod_loader/fabric_quilt_base.hpp"

namespace rarurarez_idoredur_uri {

class Fabric : public FabricQuiltBase {
  public:
    Fabric();

    std::string get_id() const override;    // "fabric"
    std::string get_name() const override;  // "Fabric"

    // Refuses a loader version that is no plain name (InvalidValueError: nothing fetched), then
    // downloads the newest installer into a fresh temporary folder, verifies it against the
    // checksum its repository publishes (InstallerNotVerified: nothing runs), reports
    // "Running installer" and runs it there (the game directory made absolute):
    //   java -jar <jar> client -dir <minecraft_directory> -mcversion <minecraft_version>
    //        -loader <loader_version> -noprofile -snapshot
    // Its output goes to this process's streams; a failure status throws
    // support::ProcessFailed. The folder is removed on every path.
    void install(const std::string& minecraft_version, const std::string& minecraft_directory,
                 const CallbackDict& callback, const std::string& java,
                 const std::string& loader_version) const override;
};

}  // namespace rarurarez_idoredur_uri
