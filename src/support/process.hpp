#pragma once
// Running a child program and collecting what it prints. No shell is involved: the command's
// elements reach the program as they are.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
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
// children detached from its terminal). Standard input is always the null device, and a child
// receives no descriptor of this process beyond its standard input, output and error.
struct ChildPolicy {
    // The child leads a new session: no controlling terminal, no signals from the parent's one.
    bool new_session = false;
};

// The process-wide policy applied to every later child; safe to call from any thread.
void set_child_policy(const ChildPolicy& policy);
ChildPolicy child_policy();

// The program to run does not exist (ENOENT from the system); raised by run_process and
// spawn_piped in place of a plain std::system_error.
class ProgramNotFound : public std::system_error {
  public:
    explicit ProgramNotFound(const std::string& program);
};

// Runs command[0] (searched on PATH when it holds no "/"; a relative path is taken from this
// process's working folder, not the child's working_directory) with the rest as its arguments,
// standard input empty, and waits for it. A stop scope of the calling thread
// (support/stop_scope.hpp) that asks to stop kills the child and throws support::Stopped. A program
// that cannot be started throws std::system_error with its errno (ENOENT when missing).
ProcessResult run_process(const std::vector<std::string>& command,
                          const ProcessOptions& options = {});

// run_process, then ProcessFailed (naming the command and the status) unless the status is 0.
ProcessResult run_checked_process(const std::vector<std::string>& command,
                                  const ProcessOptions& options = {});

struct SpawnOptions {
    std::optional<std::filesystem::path> working_directory;
    // Given explicitly: the process-wide ChildPolicy does not apply to spawn_piped.
    bool new_session = true;
};

// A child started without waiting for it. Its standard output and standard error share one pipe
// that the owner reads; its standard input is the null device. Destroying the handle closes the
// pipe but neither stops nor waits for the child.
class PipedChild {
  public:
    PipedChild(PipedChild&& other) noexcept;
    PipedChild& operator=(PipedChild&&) = delete;
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;
    ~PipedChild();

    int pid() const { return pid_; }
    // Appends the next piece of output to `into`. Returns false at the end of the output (the
    // child and every process it passed the pipe to closed it) or when `stop` answered true;
    // `stop` is asked at least every `poll_interval`.
    bool read(std::string& into, const std::function<bool()>& stop,
              std::chrono::milliseconds poll_interval = std::chrono::milliseconds(100));
    // Closes this end of the pipe: later reads find the end of the output, and the child's writes
    // fail at once instead of waiting for a reader.
    void close_output();
    // Waits for the child to end; its exit status, or minus the signal number that ended it.
    int wait();
    // The same, but gives up (none, the child still unwaited) once `stop` answers true; `stop`
    // is asked at least every `poll_interval`.
    std::optional<int> wait(
        const std::function<bool()>& stop,
        std::chrono::milliseconds poll_interval = std::chrono::milliseconds(100));

  private:
    friend PipedChild spawn_piped(const std::vector<std::string>& command,
                                  const SpawnOptions& options);
    PipedChild(int pid, int output) : pid_(pid), output_(output) {}

    int pid_ = -1;
    int output_ = -1;
    bool waited_ = false;
};

// Starts command[0] (searched on PATH when it holds no "/"; a relative path is taken from this
// process's working folder) with the rest as its arguments.
// Throws ProgramNotFound when the program does not exist, std::system_error for other failures.
PipedChild spawn_piped(const std::vector<std::string>& command, const SpawnOptions& options = {});

}  // namespace support
