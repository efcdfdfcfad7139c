#pragma once
// Running a loader's installer program: a fresh temporary folder, the jar downloaded into it and
// verified against its repository's published checksum (installer_check), a status text, then
// java -jar <jar> <arguments> through the process facility. The folder goes on every path.

#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

struct InstallerRun {
    std::string url;                     // the installer jar
    std::string folder_prefix;           // beginning of the temporary folder's name
    std::string jar_name;                // the jar's file name in that folder
    std::string status;                  // reported through setStatus just before the run
    std::string java;                    // the Java executable, first element of the command
    std::vector<std::string> arguments;  // after java, "-jar", <jar path>
    // true: the program runs in the temporary folder, its output goes to this process's own
    // streams and a failure status throws support::ProcessFailed. false: it runs in this
    // process's working folder, both streams are collected apart and a failure status throws
    // ExternalProgramError with them.
    bool own_folder_and_streams = true;
};

// Throws InstallerNotVerified before anything runs when the jar cannot be verified; a program
// that cannot be started throws std::system_error.
void run_installer(const InstallerRun& run, const CallbackDict& callback);

}  // namespace rarurarez_idoredur_uri
