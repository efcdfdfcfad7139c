#pragma once
// How many processors this process may really use: its CPU affinity (taskset, a container's
// cpuset) and its control group's CPU quota, not the machine's count.

#include <cstddef>
#include <filesystem>
#include <optional>

namespace support {

// The processors of the calling thread's affinity mask (a process's mask unless the thread
// changed its own), lowered to the control group's CPU quota (rounded up) when one is set; at
// least 1.
std::size_t count_usable_processors();

// count_usable_processors() as it was on first use: read once per process.
std::size_t usable_processors();

// The tightest CPU quota, in processors, of the control group named in `proc_cgroup` (a
// process's /proc/<pid>/cgroup) and of its ancestors, under the cgroup mount `mount_root`
// (/sys/fs/cgroup). Reads cpu.max (version 2) or cpu.cfs_quota_us and cpu.cfs_period_us
// (version 1, under the "cpu" controller's folder). None when no level sets a quota.
std::optional<double> cgroup_cpu_quota(const std::filesystem::path& proc_cgroup,
                                       const std::filesystem::path& mount_root);

}  // namespace support
