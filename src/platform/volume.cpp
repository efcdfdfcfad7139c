/*
 * Reports a 32-bit serial for the root file system, or a process-wide override set directly or
 * through ScopedVolumeSerial, which restores the previous override when destroyed.
 */
#include "platform/volume.hpp"

#include <sys/statvfs.h>

#include <mutex>

namespace platform {
namespace {

std::mutex g_override_mutex;
std::optional<std::uint32_t> g_override;

std::uint32_t real_volume_serial() {
    struct statvfs info {};
    if (statvfs("/", &info) != 0) {
        // A failed query gives 0, not an error.
        return 0;
    }
    return fold_fsid(static_cast<std::uint64_t>(info.f_fsid));
}

}  // namespace

std::uint32_t fold_fsid(std::uint64_t fsid) {
    // Example: 0x0000000100000002 has upper half 1 and lower half 2, which fold to 1 xor 2 = 3.
    return static_cast<std::uint32_t>(fsid ^ (fsid >> 32));
}

std::uint32_t volume_serial() {
    {
        std::lock_guard lock(g_override_mutex);
        if (g_override) {
            return *g_override;
        }
    }
    return real_volume_serial();
}

void set_volume_serial_override(std::optional<std::uint32_t> serial) {
    std::lock_guard lock(g_override_mutex);
    g_override = serial;
}

ScopedVolumeSerial::ScopedVolumeSerial(std::uint32_t serial) {
    std::lock_guard lock(g_override_mutex);
    previous_ = g_override;
    g_override = serial;
}

ScopedVolumeSerial::~ScopedVolumeSerial() {
    set_volume_serial_override(previous_);
}

}  // namespace platform
