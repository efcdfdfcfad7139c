/*
 * Checks how the support library counts the processors this process may use. cgroup_cpu_quota
 * reads a group's CPU quota from a faked /proc cgroup listing and a faked cgroup tree, both built
 * in a temporary folder. count_usable_processors follows the calling thread's scheduler affinity
 * mask. Each quota case writes its files fresh, so no case sees another's.
 */
#include "support/processors.hpp"

#include <sched.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;

// Each case gives the /proc cgroup text, the files under the cgroup root (paths relative to it)
// and the expected quota in processors, quota divided by period: 150000 over 100000 gives 1.5.
// nullopt stands for no limit or nothing readable.
TEST(Processors, ControlGroupQuotaOfTheGroupAndItsAncestors) {
    struct File {
        std::string path;
        std::string content;
    };
    // In the ancestor case a/b allows 400000/100000 = 4.0 and a allows 2.0. The expected 2.0 shows
    // that the tightest limit along the group's path wins, not the group's own.
    const struct {
        const char* name;
        std::string proc_cgroup;
        std::vector<File> files;
        std::optional<double> quota;
    } cases[] = {
        {"v2 without quota",
         "0::/user.slice/app\n",
         {{"user.slice/app/cpu.max", "max 100000\n"}},
         std::nullopt},
        {"v2 own quota", "0::/app\n", {{"app/cpu.max", "150000 100000\n"}}, 1.5},
        {"v2 ancestor is tighter",
         "0::/a/b\n",
         {{"a/cpu.max", "200000 100000\n"}, {"a/b/cpu.max", "400000 100000\n"}},
         2.0},
        {"v2 namespace root", "0::/\n", {{"cpu.max", "50000 100000\n"}}, 0.5},
        {"v1 cpu controller",
         "12:memory:/docker/x\n4:cpu,cpuacct:/docker/x\n",
         {{"cpu,cpuacct/docker/x/cpu.cfs_quota_us", "300000\n"},
          {"cpu,cpuacct/docker/x/cpu.cfs_period_us", "100000\n"}},
         3.0},
        {"v1 unlimited",
         "4:cpu,cpuacct:/x\n",
         {{"cpu,cpuacct/x/cpu.cfs_quota_us", "-1\n"},
          {"cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}},
         std::nullopt},
        {"a group path cannot climb out",
         "0::/../../etc\n",
         {{"cpu.max", "max 100000\n"}},
         std::nullopt},
        {"no cgroup file", "", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh TempDir per case. The cgroup root is created even when a case writes nothing
        // under it.
        const test_support::TempDir dir;
        const fs::path root = dir / "cgroup";
        fs::create_directories(root);
        for (const File& file : c.files) {
            test_support::write_text(root / file.path, file.content);
        }
        fs::path proc = dir / "proc-cgroup";
        // An empty proc_cgroup leaves the file unwritten, so the last case passes a path that does
        // not exist and must get nullopt rather than an exception.
        if (!c.proc_cgroup.empty()) {
            test_support::write_text(proc, c.proc_cgroup);
        }
        EXPECT_EQ(support::cgroup_cpu_quota(proc, root), c.quota);
    }
}

TEST(Processors, FollowTheAffinityMask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The mask is read first to bound the count: count_usable_processors may equal or fall below
    // the mask's processors, never exceed them.
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_LE(support::count_usable_processors(), static_cast<std::size_t>(CPU_COUNT(&set)));
    EXPECT_GE(support::usable_processors(), 1u);

    // A thread allowed on one processor counts one, whatever the machine has.
    int first = 0;
    // first becomes the lowest processor the mask allows.
    while (!CPU_ISSET(first, &set)) {
        ++first;
    }
    std::size_t counted = 0;
    // The pinning happens in a new thread because sched_setaffinity with pid 0 changes only the
    // calling thread, leaving the test's own thread and the later tests unrestricted.
    std::thread pinned([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        counted = support::count_usable_processors();
    });
    // Joined before counted is read, since the lambda writes it by reference.
    pinned.join();
    EXPECT_EQ(counted, 1u);
}

}  // namespace
