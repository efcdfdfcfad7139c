#pragma once
// Facts about the operating system the program runs on. Every fact can be replaced for the
// current process (tests use this to run the Windows and macOS branches on Linux).

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

struct OsFacts {
    std::string system;     // "Windows", "Darwin", "Linux" or another name
    bool is_64bit = true;   // word width of the running process
    std::string machine;    // processor architecture as the OS names it ("x86_64", "arm64", ...)
    std::string release;    // kernel release text (elsewhere than Windows)
    int windows_major = 0;  // running Windows version (Windows only)
    int windows_minor = 0;
};

// The facts of this machine, or the injected ones.
OsFacts os_facts();

// Replaces the facts for the whole process until reset (nullopt restores the real ones).
void set_os_facts_override(std::optional<OsFacts> facts);

// RAII form for tests.
class ScopedOsFacts {
  public:
    explicit ScopedOsFacts(OsFacts facts);
    ~ScopedOsFacts();
    ScopedOsFacts(const ScopedOsFacts&) = delete;
    ScopedOsFacts& operator=(const ScopedOsFacts&) = delete;

  private:
    std::optional<OsFacts> previous_;
};

// Environment variable; a variable that is set but empty counts as set ("").
std::optional<std::string> get_env(const std::string& name);

// The platform's program lookup of `name`, as its shell would find it: on Windows (by the OS
// facts) the current folder first, then the ";"-separated folders of PATH, trying the
// extensions of PATHEXT (default .COM;.EXE;.BAT;.CMD) unless the name already has one of them;
// elsewhere the ":"-separated folders of PATH, executable regular files only. A name holding a
// separator is checked as given. None when nothing is found.
std::optional<std::filesystem::path> find_program(const std::string& name);

// The running executable's path as the operating system reports it.
std::filesystem::path executable_path();

// Replaces the executable's path for the whole process until reset (nullopt restores the real one).
void set_executable_path_override(std::optional<std::filesystem::path> path);

}  // namespace platform
