/*
 * Counts the processors this process can really use: the affinity mask from sched_getaffinity,
 * lowered to the control group's CPU quota when one is set. cgroup_cpu_quota parses each line of a
 * /proc/<pid>/cgroup file. For a version 2 line, or a version 1 line whose controllers include
 * "cpu", tightest walks from the mount root down the group's path, reading the quota files at
 * every level, and keep_smaller keeps the lowest quota found. Every control file goes through
 * small_file, which refuses anything longer than kMaxControlFileSize. usable_processors computes
 * the count once and caches it in a function-local static.
 */
#include "support/processors.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace support {

namespace fs = std::filesystem;

namespace {

// The control files read here hold a line or a few dozen; a longer one is not such a file.
constexpr std::size_t kMaxControlFileSize = 64 * 1024;

// The whole of a small system file, read through a close-on-exec descriptor; none when it cannot
// be read or is longer than kMaxControlFileSize.
std::optional<std::string> small_file(const fs::path& path) {
    // O_NONBLOCK keeps a FIFO or other special file at the path from blocking the open; a read
    // that would block then fails with EAGAIN, and the file counts as unreadable.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    // Closes the descriptor on every return path.
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::string content;
    bool whole = false;
    std::array<char, 4096> buffer{};
    // The loop ends when more than the bound has been read, with `whole` still false. A 65536-byte
    // file takes 16 reads and then reads 0, so it is whole; a 70000-byte file reaches 69632 bytes
    // and stops as not whole.
    while (content.size() <= kMaxControlFileSize) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            content.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            whole = got == 0;
            break;
        }
    }
    if (!whole) {
        return std::nullopt;
    }
    return content;
}

std::optional<std::string> first_line(const fs::path& path) {
    const std::optional<std::string> content = small_file(path);
    // An empty file gives none rather than an empty line.
    if (!content || content->empty()) {
        return std::nullopt;
    }
    // Without a newline, find gives npos and substr keeps the whole content.
    return content->substr(0, content->find('\n'));
}

std::optional<double> positive_number(const std::string& text) {
    try {
        std::size_t used = 0;
        // std::stod throws on text such as "max" and parses only a leading number, so "-1" gives
        // -1, which the sign test turns away.
        const double value = std::stod(text, &used);
        if (used > 0 && value > 0) {
            return value;
        }
    } catch (const std::exception&) {
        // Not a number: no quota.
    }
    return std::nullopt;
}

// "max 100000" (no quota) or "<quota> <period>".
std::optional<double> quota_v2(const fs::path& folder) {
    // "max 100000" gives no quota, because "max" is not a number.
    const auto line = first_line(folder / "cpu.max");
    if (!line) {
        return std::nullopt;
    }
    std::istringstream fields(*line);
    std::string quota;
    std::string period;
    fields >> quota >> period;
    const auto q = positive_number(quota);
    const auto p = positive_number(period);
    if (!q || !p) {
        return std::nullopt;
    }
    // The quota in processors, for example 150000 / 100000 = 1.5.
    return *q / *p;
}

// cpu.cfs_quota_us is -1 without a quota.
std::optional<double> quota_v1(const fs::path& folder) {
    // Both files are needed; a missing one means no quota at this level.
    const auto quota = first_line(folder / "cpu.cfs_quota_us");
    const auto period = first_line(folder / "cpu.cfs_period_us");
    if (!quota || !period) {
        return std::nullopt;
    }
    const auto q = positive_number(*quota);
    const auto p = positive_number(*period);
    if (!q || !p) {
        return std::nullopt;
    }
    return *q / *p;
}

void keep_smaller(std::optional<double>& result, std::optional<double> quota) {
    // A missing quota never replaces a known one, and a smaller quota always wins.
    if (quota && (!result || *quota < *result)) {
        result = quota;
    }
}

// The smallest quota from `root` down to the group's own folder (a path below `root`).
template <typename Read>
std::optional<double> tightest(const fs::path& root, const std::string& group, Read&& read) {
    // The mount root is checked first, then each level below it: the group "/a/b" reads root,
    // root/a and root/a/b.
    std::optional<double> result;
    fs::path folder = root;
    keep_smaller(result, read(folder));
    for (const auto& part : fs::path(group).relative_path()) {
        // A trailing "/" yields an empty last element, which is skipped.
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            break;  // never above the mount
        }
        folder /= part;
        keep_smaller(result, read(folder));
    }
    return result;
}

std::size_t affinity_processors() {
    // The kernel answers EINVAL when the set is smaller than its own CPU count, so the set doubles
    // from 1024 up to 65536 CPUs.
    for (int count = 1024; count <= (1 << 16); count *= 2) {
        cpu_set_t* set = CPU_ALLOC(count);
        if (set == nullptr) {
            break;
        }
        const std::size_t size = CPU_ALLOC_SIZE(count);
        CPU_ZERO_S(size, set);
        if (::sched_getaffinity(0, size, set) == 0) {
            const int processors = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return static_cast<std::size_t>(std::max(1, processors));
        }
        CPU_FREE(set);
        if (errno != EINVAL) {
            break;
        }
    }
    // hardware_concurrency may report 0, hence the floor of 1.
    return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace

std::optional<double> cgroup_cpu_quota(const fs::path& proc_cgroup, const fs::path& mount_root) {
    // An unreadable file becomes an empty stream, which has no lines and so gives none.
    std::istringstream file(small_file(proc_cgroup).value_or(std::string()));
    std::optional<double> result;
    std::string line;
    // Lines read "<id>:<controllers>:<path>"; version 2 has id 0 and no controllers.
    while (std::getline(file, line)) {
        const auto first = line.find(':');
        // Only the first two colons split the line, so a group path holding ':' stays whole.
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        // In "4:cpu,cpuacct:/docker/x" the controllers are "cpu,cpuacct", and the version 1 folder
        // is named by that whole field.
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        if (controllers.empty()) {
            // A version 2 line such as "0::/user.slice" has its levels directly under the mount
            // root.
            keep_smaller(result, tightest(mount_root, group, quota_v2));
            continue;
        }
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');) {
            if (name == "cpu") {
                keep_smaller(result, tightest(mount_root / controllers, group, quota_v1));
                break;
            }
        }
    }
    return result;
}

std::size_t count_usable_processors() {
    std::size_t count = affinity_processors();
    // A quota of 1.5 rounds up to 2, and a quota of 0.2 rounds up to 0 < 1, so it is raised to 1;
    // with 8 processors in the affinity mask, a quota of 1.5 gives 2.
    if (const auto quota = cgroup_cpu_quota("/proc/self/cgroup", "/sys/fs/cgroup")) {
        count = std::min(count, static_cast<std::size_t>(std::max(1.0, std::ceil(*quota))));
    }
    return count;
}

std::size_t usable_processors() {
    // A function-local static is initialised once even when several threads call at the same time;
    // later changes to the affinity or quota are not seen.
    static const std::size_t processors = count_usable_processors();
    return processors;
}

}  // namespace support
