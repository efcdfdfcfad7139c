#pragma once
// Running a child program and collecting what it prints. No shell is involved: the command's
// elements reach the program as they are.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace support {

struct ProcessOptions {
    std::optional<std::filesystem::path> working_directory;
    // Added to (or replacing entries of) this process's environment.
    std::vector<std::pair<std::string, std::string>> extra_environment;
    // false: the child writes to this process's own standard output and error; nothing is
    // collected.
    bool capture_output = true;
    // true: standard error goes into `output` too, interleaved as written.
    bool merge_stderr = true;
    // The child is killed and ProcessTimeout thrown when it runs longer.
    std::optional<std::chrono::milliseconds> timeout;
};

struct ProcessResult {
    // The exit status, or minus the signal number that ended the child.
    int exit_code = 0;
    std::string output;
    std::string error_output;  // empty when merged
};

class ProcessTimeout : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A program that ended with a status other than 0 (see run_checked_process).
class ProcessFailed : public std::runtime_error {
  public:
    ProcessFailed(std::vector<std::string> command_line, int status, std::string output_text,
                  std::string error_text);
    std::vector<std::string> command;
    int exit_code;
    std::string output;        // what was collected (nothing when not captured)
    std::string error_output;  // empty when merged or not captured
};

// How every child program is started, set once by the application (the launcher starts its
// children detached from its terminal). Standard input is always the null device.
struct ChildPolicy {
    // The child leads a new session: no controlling terminal, no signals from the parent's one.
    bool new_session = false;
};

// The process-wide policy applied to every later child; safe to call from any thread.
void set_child_policy(const ChildPolicy& policy);
ChildPolicy child_policy();

// Runs command[0] (searched on PATH when it holds no "/"; a relative path is taken from the
// working directory) with the rest as its arguments, standard input empty, and waits for it.
// A program that cannot be started throws std::system_error with its errno (ENOENT when
// missing).
ProcessResult run_process(const std::vector<std::string>& command,
                          const ProcessOptions& options = {});

// run_process, then ProcessFailed (naming the command and the status) unless the status is 0.
ProcessResult run_checked_process(const std::vector<std::string>& command,
                                  const ProcessOptions& options = {});

}  // namespace support
