/*
 * Answers questions about the running system and locates programs, and each answer can be replaced
 * for the whole process. os_facts and executable_path return the stored override when one is set
 * and otherwise query the system, holding the shared mutex only while reading the override.
 * find_program takes its Windows or POSIX rules from os_facts, so an injected system name changes
 * how PATH, PATHEXT and separators are read. ScopedOsFacts saves the override it replaces and puts
 * it back on destruction, so nested scopes must end in reverse order.
 */
#include "platform/os.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

namespace platform {
namespace {

// One lock guards both overrides below; the real queries run outside it.
std::mutex g_override_mutex;
std::optional<OsFacts> g_override;
std::optional<std::filesystem::path> g_executable_override;

OsFacts real_os_facts() {
    OsFacts facts;
    struct utsname info {};
    // When uname fails, every text field stays empty.
    if (uname(&info) == 0) {
        facts.system = info.sysname;
        facts.machine = info.machine;
        facts.release = info.release;
    }
#if defined(_WIN32)
    // These builds name their system by the compile target, whatever uname reported.
    facts.system = "Windows";
#elif defined(__APPLE__)
    facts.system = "Darwin";
#endif
    // Pointer width of this build: 8 bytes counts as 64-bit.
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
    // Reading the old value and storing the new one under one lock keeps another setter from
    // slipping in between.
    previous_ = g_override;
    g_override = std::move(facts);
}

ScopedOsFacts::~ScopedOsFacts() {
    // Restores through the setter, which takes the lock again; the enclosing scope's value, or
    // none, comes back.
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

namespace {

// Pieces between separators, with empty ones dropped: "a;;b;" gives {"a", "b"} and "" gives none,
// so an unset or empty PATH yields no folders. The loop runs while start <= size so the last piece
// is taken, and end + 1 then passes the end.
std::vector<std::string> split_list(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) {
            parts.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

std::string lower(std::string text) {
    for (char& c : text) {
        // Cast through unsigned char, since std::tolower of a negative char other than EOF is
        // undefined.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool is_program(const std::filesystem::path& candidate, bool windows) {
    std::error_code error;
    // The error_code form returns false for a missing or unreadable path instead of throwing.
    if (!std::filesystem::is_regular_file(candidate, error)) {
        return false;
    }
    // On Windows any regular file counts; elsewhere the file must also be executable for this
    // process.
    return windows || ::access(candidate.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& name) {
    if (name.empty()) {
        return std::nullopt;
    }
    const bool windows = os_facts().system == "Windows";
    const std::string separators = windows ? "/\\" : "/";
    std::vector<std::string> extensions{""};
    if (windows) {
        const std::string pathext = get_env("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD");
        const auto listed = split_list(pathext, ';');
        const std::string lowered = lower(name);
        // Case-insensitive: "tool.EXE" ends with ".exe", so only the name as given is tried;
        // "tool" would try each listed extension in order.
        const bool has_one = std::any_of(listed.begin(), listed.end(), [&](const std::string& e) {
            return lowered.ends_with(lower(e));
        });
        if (!has_one) {
            extensions = listed;
        }
    }
    std::vector<std::filesystem::path> folders;
    // A single empty folder stands for the name exactly as given, relative to the working folder.
    if (name.find_first_of(separators) != std::string::npos) {
        folders.emplace_back();
    } else {
        if (windows) {
            folders.emplace_back(".");
        }
        for (const std::string& folder :
             split_list(get_env("PATH").value_or(""), windows ? ';' : ':')) {
            folders.emplace_back(folder);
        }
    }
    // Folders are the outer loop and extensions the inner one: on Windows "tool" tries .\tool.COM,
    // .\tool.EXE and so on before any PATH folder.
    for (const auto& folder : folders) {
        for (const std::string& extension : extensions) {
            const std::filesystem::path candidate = folder.empty()
                                                        ? std::filesystem::path(name + extension)
                                                        : folder / (name + extension);
            if (is_program(candidate, windows)) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

}  // namespace platform
