#pragma once
// One installation of a vendor Java runtime (see runtime.hpp for the layout). The version
// installer starts it as soon as a version document names its runtime, so that the runtime's
// files (above all its big compressed ones) arrive while the libraries and assets are fetched;
// the installation proper then runs in its turn and finds most of its work done.
//
// What runs ahead is silent: it calls no callback, and a file is placed only once it is
// verified. The installation proper reports exactly what an installation without a head start
// would: setMax, setProgress in entry order, and one "Download <name>" per file that had to be
// fetched (early or now). A failure of the early work is not reported; the installation proper
// does that piece again itself.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "rarurarez_idoredur_uri/internal_types/runtime_types.hpp"
#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

// The vendor's runtime list; an answer other than 200 is a status error.
RuntimeListJson get_runtime_list();

class JvmRuntimeInstallation {
  public:
    // `jvm_version` must be a plain name (InvalidValueError otherwise). With `start_early`, the
    // runtime list, the manifest and the files start to arrive on threads of their own now.
    JvmRuntimeInstallation(const std::string& jvm_version,
                           const std::filesystem::path& minecraft_directory, bool start_early);
    // Ends the work that runs ahead (transfers under way are cancelled) and waits for it.
    ~JvmRuntimeInstallation();
    JvmRuntimeInstallation(const JvmRuntimeInstallation&) = delete;
    JvmRuntimeInstallation& operator=(const JvmRuntimeInstallation&) = delete;

    const std::string& name() const;

    // The installation proper, on the caller's thread and a pool of `max_workers`: what
    // install_jvm_runtime does. Call it once.
    void install(const CallbackDict& callback, std::optional<std::size_t> max_workers);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace rarurarez_idoredur_uri
