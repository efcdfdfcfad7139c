/*
 * Runs a loader's installer jar from a temporary folder that exists only for the duration of the
 * call. The jar is downloaded and verified before the status is reported and before anything runs.
 * own_folder_and_streams then picks either a checked run inside the folder or a run in the current
 * folder whose output is collected for the error.
 */
#include "rarurarez_idoredur_uri/mod_loader/installer_run.hpp"

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/mod_loader/installer_check.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace rarurarez_idoredur_uri {

void run_installer(const InstallerRun& run, const CallbackDict& callback) {
    // The folder is removed when this object goes out of scope, on return or on throw, and the jar
    // goes with it.
    const support::TemporaryFolder folder(run.folder_prefix);
    const std::filesystem::path jar = folder.path() / run.jar_name;
    download_verified_installer(run.url, jar, callback);
    callback.report_status(run.status);

    std::vector<std::string> command{run.java, "-jar", jar.string()};
    command.insert(command.end(), run.arguments.begin(), run.arguments.end());
    support::ProcessOptions options;
    if (run.own_folder_and_streams) {
        options.working_directory = folder.path();
        options.capture_output = false;
        support::run_checked_process(command, options);
        return;
    }
    // Stderr is kept apart from stdout, so the error carries the two streams separately.
    options.merge_stderr = false;
    support::ProcessResult result = support::run_process(command, options);
    // Only a non-zero exit code counts as failure; a successful run's collected output is
    // discarded.
    if (result.exit_code != 0) {
        throw ExternalProgramError(std::move(command), std::move(result.output),
                                   std::move(result.error_output));
    }
}

}  // namespace rarurarez_idoredur_uri
