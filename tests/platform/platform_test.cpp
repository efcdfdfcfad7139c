/*
 * Checks the platform layer's process facts (volume serial, environment lookup, executable path
 * and OS description) against this Linux test process, and that each scoped or explicit override
 * takes effect and is undone when it ends.
 */
#include <cstdint>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/os.hpp"
#include "platform/volume.hpp"

namespace {

TEST(VolumeSerial, FoldsBothHalvesOfTheFileSystemId) {
    struct Case {
        std::uint64_t fsid;
        std::uint32_t serial;
    };
    // The expected serials match XOR of the 64-bit id's two 32-bit halves: halves 1 and 2 give 3,
    // a zero low half returns the high half, and equal halves cancel to 0.
    const Case cases[] = {
        {0, 0},
        {0x12345678, 0x12345678},
        {0x0000000100000002ULL, 3},
        {0xFFFFFFFF00000000ULL, 0xFFFFFFFF},
        {0xABCDEF01ABCDEF01ULL, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::fold_fsid(c.fsid), c.serial) << std::hex << c.fsid;
    }
}

TEST(VolumeSerial, IsStableAndCanBeInjected) {
    const auto real = platform::volume_serial();
    EXPECT_EQ(platform::volume_serial(), real);
    {
        // Overrides nest: leaving the inner scope brings back the outer injected value, and
        // leaving the outer one brings back the real serial.
        const platform::ScopedVolumeSerial injected(305419896);
        EXPECT_EQ(platform::volume_serial(), 305419896u);
        {
            const platform::ScopedVolumeSerial inner(0);
            EXPECT_EQ(platform::volume_serial(), 0u);
        }
        EXPECT_EQ(platform::volume_serial(), 305419896u);
    }
    EXPECT_EQ(platform::volume_serial(), real);
}

TEST(Environment, SetButEmptyCountsAsSet) {
    ::setenv("VARDEEN_TEST_EMPTY", "", 1);
    ::unsetenv("VARDEEN_TEST_UNSET");
    // An empty value comes back as an empty string, distinct from the nullopt of an unset
    // variable.
    EXPECT_EQ(platform::get_env("VARDEEN_TEST_EMPTY"), std::optional<std::string>(""));
    EXPECT_EQ(platform::get_env("VARDEEN_TEST_UNSET"), std::nullopt);
}

TEST(ExecutablePath, IsTheRunningImage) {
    const auto path = platform::executable_path();
    EXPECT_TRUE(path.is_absolute());
    // The test binary's own file name, so the path is that of the running image.
    EXPECT_EQ(path.filename(), "platform_tests");

    platform::set_executable_path_override("/opt/vardeen/vardeen");
    EXPECT_EQ(platform::executable_path(), "/opt/vardeen/vardeen");
    // Passing nullopt removes the override and restores the real path.
    platform::set_executable_path_override(std::nullopt);
    EXPECT_EQ(platform::executable_path(), path);
}

TEST(OsFacts, DescribeThisLinuxProcessUnlessInjected) {
    const auto real = platform::os_facts();
    EXPECT_EQ(real.system, "Linux");
    EXPECT_EQ(real.is_64bit, sizeof(void*) == 8);
    EXPECT_FALSE(real.release.empty());
    {
        const platform::ScopedOsFacts windows({"Windows", false, "x86", "", 10, 0});
        EXPECT_EQ(platform::os_facts().system, "Windows");
        EXPECT_FALSE(platform::os_facts().is_64bit);
    }
    EXPECT_EQ(platform::os_facts().system, "Linux");
}

}  // namespace
