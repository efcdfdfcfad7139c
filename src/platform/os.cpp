#include "platform/os.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace platform {
namespace {

std::mutex g_override_mutex;
std::optional<OsFacts> g_override;
std::optional<std::filesystem::path> g_executable_override;

OsFacts real_os_facts() {
    OsFacts facts;
    struct utsname info {};
    if (uname(&info) == 0) {
        facts.system = info.sysname;
        facts.machine = info.machine;
        facts.release = info.release;
    }
#if defined(_WIN32)
    facts.system = "Windows";
#elif defined(__APPLE__)
    facts.system = "Darwin";
#endif
    facts.is_64bit = sizeof(void*) == 8;
    return facts;
}

}  // namespace

OsFacts os_facts() {
    {
        std::lock_guard lock(g_override_mutex);
        if (g_override) {
            return *g_override;
        }
    }
    return real_os_facts();
}

void set_os_facts_override(std::optional<OsFacts> facts) {
    std::lock_guard lock(g_override_mutex);
    g_override = std::move(facts);
}

ScopedOsFacts::ScopedOsFacts(OsFacts facts) {
    std::lock_guard lock(g_override_mutex);
    previous_ = g_override;
    g_override = std::move(facts);
}

ScopedOsFacts::~ScopedOsFacts() {
    set_os_facts_override(previous_);
}

std::optional<std::string> get_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

void set_executable_path_override(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(g_override_mutex);
    g_executable_override = std::move(path);
}

std::filesystem::path executable_path() {
    {
        std::lock_guard lock(g_override_mutex);
        if (g_executable_override) {
            return *g_executable_override;
        }
    }
    // /proc/self/exe is the kernel's own record of the running image.
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw std::system_error(error, "cannot read the executable's path");
    }
    return path;
}

}  // namespace platform
