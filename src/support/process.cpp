#include "support/process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/stop_scope.hpp"

extern char** environ;

namespace support {

namespace {

// How often a running child's caller is asked whether to stop.
constexpr std::chrono::milliseconds kStopPoll{100};

class Pipe {
  public:
    Pipe() {
        if (::pipe2(ends_.data(), O_CLOEXEC) != 0) {
            throw std::system_error(errno, std::generic_category(), "cannot create a pipe");
        }
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int read_end() const { return ends_[0]; }
    int write_end() const { return ends_[1]; }
    void close_read() { close_end(0); }
    void close_write() { close_end(1); }

  private:
    void close_end(int k) {
        if (ends_[k] >= 0) {
            ::close(ends_[k]);
            ends_[k] = -1;
        }
    }
    std::array<int, 2> ends_{-1, -1};
};

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

void check_spawn_setup(int result) {
    if (result != 0) {
        throw std::system_error(result, std::generic_category(), "cannot prepare a child process");
    }
}

// The last action: the child keeps its standard input, output and error and no other descriptor.
// This process opens all of its own close-on-exec, but libraries do not always (libcurl keeps a
// socket pair per transfer handle without it), and the game or an installer would hold any such
// descriptor for as long as it runs.
void keep_only_standard_streams(FileActions& files) {
    check_spawn_setup(posix_spawn_file_actions_addclosefrom_np(&files.actions, STDERR_FILENO + 1));
}

std::vector<std::string> child_environment(const ProcessOptions& options) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    for (const auto& [name, value] : options.extra_environment) {
        const std::string prefix = name + "=";
        std::erase_if(entries, [&](const std::string& e) { return e.starts_with(prefix); });
        entries.push_back(prefix + value);
    }
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

// A wait status as an exit code: the child's own, or minus the signal that ended it.
int exit_code_of(int status) {
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(),
                                    "cannot wait for a child process");
        }
    }
    return exit_code_of(status);
}

// The child's exit code once it has ended (it is reaped then); none while it still runs.
std::optional<int> reap_if_ended(pid_t pid) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
        return exit_code_of(status);
    }
    if (done < 0 && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "cannot wait for a child process");
    }
    return std::nullopt;
}

// A child that run_process leaves by an exception (a stop hook that throws, a failed read or
// allocation, a stop or a time-out) is killed and reaped: none keeps running unseen.
class RunningChild {
  public:
    explicit RunningChild(pid_t pid) : pid_(pid) {}
    ~RunningChild() {
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    void end() {
        ::kill(pid_, SIGKILL);
        reaped_ = true;
        wait_for(pid_);
    }
    // The exit code once the child has ended; none while it runs. A wait that fails leaves
    // nothing to reap either.
    std::optional<int> ended() {
        reaped_ = true;
        const std::optional<int> code = reap_if_ended(pid_);
        reaped_ = code.has_value();
        return code;
    }

  private:
    pid_t pid_;
    bool reaped_ = false;
};

void throw_spawn_error(int code, const std::string& program) {
    if (code == ENOENT) {
        throw ProgramNotFound(program);
    }
    if (code != 0) {
        throw std::system_error(code, std::generic_category(), "cannot run " + program);
    }
}

// The program as the child is started with it. A path holding a separator names a file from
// this process's working folder, but the child may change to another folder before the program
// is looked up, so such a path is made absolute first; a bare name is still searched on PATH.
std::string program_path(const std::string& program) {
    if (program.find('/') == std::string::npos || program.starts_with('/')) {
        return program;
    }
    return (std::filesystem::current_path() / program).string();
}

std::mutex policy_mutex;
ChildPolicy current_policy;

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

}  // namespace

ProgramNotFound::ProgramNotFound(const std::string& program)
    : std::system_error(ENOENT, std::generic_category(), "cannot run " + program) {}

void set_child_policy(const ChildPolicy& policy) {
    const std::lock_guard lock(policy_mutex);
    current_policy = policy;
}

ChildPolicy child_policy() {
    const std::lock_guard lock(policy_mutex);
    return current_policy;
}

ProcessResult run_process(const std::vector<std::string>& command, const ProcessOptions& options) {
    if (command.empty()) {
        throw std::invalid_argument("run_process: empty command");
    }
    std::optional<Pipe> out;
    std::optional<Pipe> err;
    if (options.capture_output) {
        out.emplace();
        if (!options.merge_stderr) {
            err.emplace();
        }
    }
    FileActions files;
    check_spawn_setup(
        posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    if (out) {
        check_spawn_setup(
            posix_spawn_file_actions_adddup2(&files.actions, out->write_end(), STDOUT_FILENO));
        check_spawn_setup(posix_spawn_file_actions_adddup2(
            &files.actions, err ? err->write_end() : out->write_end(), STDERR_FILENO));
    }
    if (options.working_directory) {
        check_spawn_setup(posix_spawn_file_actions_addchdir_np(&files.actions,
                                                               options.working_directory->c_str()));
    }
    keep_only_standard_streams(files);

    std::vector<std::string> arguments = command;
    arguments.front() = program_path(command.front());
    std::vector<std::string> environment = child_environment(options);
    const std::vector<char*> argv = pointers(arguments);
    const std::vector<char*> envp = pointers(environment);
    const bool search = arguments.front().find('/') == std::string::npos;

    SpawnAttributes attributes;
    if (child_policy().new_session) {
        check_spawn_setup(posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSID));
    }

    pid_t pid = 0;
    const int spawned = search ? ::posix_spawnp(&pid, argv[0], &files.actions,
                                                &attributes.attributes, argv.data(), envp.data())
                               : ::posix_spawn(&pid, argv[0], &files.actions,
                                               &attributes.attributes, argv.data(), envp.data());
    throw_spawn_error(spawned, arguments.front());
    RunningChild child(pid);
    ProcessResult result;
    struct Stream {
        int fd;
        std::string* text;
    };
    std::vector<Stream> open_streams;
    if (out) {
        out->close_write();
        open_streams.push_back({out->read_end(), &result.output});
    }
    if (err) {
        err->close_write();
        open_streams.push_back({err->read_end(), &result.error_output});
    }
    // Consulted only when there is a time limit.
    const auto deadline = options.timeout ? std::chrono::steady_clock::now() + *options.timeout
                                          : std::chrono::steady_clock::time_point::max();
    const auto time_out = [&] {
        child.end();
        return ProcessTimeout("the program " + command.front() + " did not end within " +
                              std::to_string(options.timeout->count()) + " ms");
    };
    // A stop scope of the calling thread ends the child too (asked every kStopPoll).
    const auto stopped = [&] {
        child.end();
        return Stopped("the program " + command.front() + " was stopped");
    };
    std::array<char, 65536> buffer{};
    while (!open_streams.empty()) {
        if (stop_requested()) {
            throw stopped();
        }
        int wait_ms = static_cast<int>(kStopPoll.count());
        if (options.timeout) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                throw time_out();
            }
            wait_ms = static_cast<int>(std::min<std::int64_t>(left.count(), wait_ms));
        }
        std::vector<pollfd> watched;
        for (const auto& stream : open_streams) {
            watched.push_back({stream.fd, POLLIN, 0});
        }
        const int ready = ::poll(watched.data(), watched.size(), wait_ms);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            child.end();
            throw std::system_error(error, std::generic_category(), "cannot read a child's output");
        }
        for (std::size_t k = watched.size(); k-- > 0;) {
            if (watched[k].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(watched[k].fd, buffer.data(), buffer.size());
            if (got > 0) {
                open_streams[k].text->append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                open_streams.erase(open_streams.begin() + static_cast<std::ptrdiff_t>(k));
            }
        }
    }
    // The output is closed; the child may still be running.
    for (;;) {
        if (stop_requested()) {
            throw stopped();
        }
        if (const std::optional<int> code = child.ended()) {
            result.exit_code = *code;
            return result;
        }
        if (options.timeout && std::chrono::steady_clock::now() >= deadline) {
            throw time_out();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

PipedChild::PipedChild(PipedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      output_(std::exchange(other.output_, -1)),
      waited_(std::exchange(other.waited_, true)) {}

PipedChild::~PipedChild() {
    if (output_ >= 0) {
        ::close(output_);
    }
}

bool PipedChild::read(std::string& into, const std::function<bool()>& stop,
                      std::chrono::milliseconds poll_interval) {
    std::array<char, 65536> buffer{};
    while (output_ >= 0) {
        if (stop && stop()) {
            return false;
        }
        pollfd watched{output_, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(poll_interval.count()));
        if (ready < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "cannot read a child's output");
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t got = ::read(output_, buffer.data(), buffer.size());
        if (got > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(got));
            return true;
        }
        if (got == 0) {
            ::close(output_);
            output_ = -1;
        } else if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "cannot read a child's output");
        }
    }
    return false;
}

void PipedChild::close_output() {
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
}

int PipedChild::wait() {
    if (waited_ || pid_ < 0) {
        throw std::logic_error("the child was waited for already");
    }
    waited_ = true;
    return wait_for(pid_);
}

std::optional<int> PipedChild::wait(const std::function<bool()>& stop,
                                    std::chrono::milliseconds poll_interval) {
    if (waited_ || pid_ < 0) {
        throw std::logic_error("the child was waited for already");
    }
    for (;;) {
        if (const std::optional<int> code = reap_if_ended(pid_)) {
            waited_ = true;
            return code;
        }
        if (stop && stop()) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::min(poll_interval, std::chrono::milliseconds(20)));
    }
}

PipedChild spawn_piped(const std::vector<std::string>& command, const SpawnOptions& options) {
    if (command.empty()) {
        throw std::invalid_argument("spawn_piped: empty command");
    }
    Pipe out;
    FileActions files;
    check_spawn_setup(
        posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    check_spawn_setup(
        posix_spawn_file_actions_adddup2(&files.actions, out.write_end(), STDOUT_FILENO));
    check_spawn_setup(
        posix_spawn_file_actions_adddup2(&files.actions, out.write_end(), STDERR_FILENO));
    if (options.working_directory) {
        check_spawn_setup(posix_spawn_file_actions_addchdir_np(&files.actions,
                                                               options.working_directory->c_str()));
    }
    keep_only_standard_streams(files);
    SpawnAttributes attributes;
    if (options.new_session) {
        check_spawn_setup(posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSID));
    }
    std::vector<std::string> arguments = command;
    arguments.front() = program_path(command.front());
    const std::vector<char*> argv = pointers(arguments);
    const bool search = arguments.front().find('/') == std::string::npos;
    pid_t pid = 0;
    const int spawned = search ? ::posix_spawnp(&pid, argv[0], &files.actions,
                                                &attributes.attributes, argv.data(), environ)
                               : ::posix_spawn(&pid, argv[0], &files.actions,
                                               &attributes.attributes, argv.data(), environ);
    throw_spawn_error(spawned, arguments.front());
    out.close_write();
    const int read_end = ::fcntl(out.read_end(), F_DUPFD_CLOEXEC, 0);
    if (read_end < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot keep a child's output");
    }
    return PipedChild(pid, read_end);
}

ProcessFailed::ProcessFailed(std::vector<std::string> command_line, int status,
                             std::string output_text, std::string error_text)
    : std::runtime_error("The program " + (command_line.empty() ? std::string() : command_line[0]) +
                         " ended with exit status " + std::to_string(status)),
      command(std::move(command_line)),
      exit_code(status),
      output(std::move(output_text)),
      error_output(std::move(error_text)) {}

ProcessResult run_checked_process(const std::vector<std::string>& command,
                                  const ProcessOptions& options) {
    ProcessResult result = run_process(command, options);
    if (result.exit_code != 0) {
        throw ProcessFailed(command, result.exit_code, std::move(result.output),
                            std::move(result.error_output));
    }
    return result;
}

}  // namespace support
