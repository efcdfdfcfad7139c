#pragma once
// The system drive's volume serial number, the only machine-specific input of the launcher's
// machine identifier.

#include <cstdint>
#include <optional>

namespace platform {

// The serial of the system volume: on Linux the root file system's f_fsid folded to 32 bits.
// 0 when it cannot be read, as the Windows query leaves it on failure.
std::uint32_t volume_serial();

// Replaces the serial for the whole process until reset (nullopt restores the real one).
void set_volume_serial_override(std::optional<std::uint32_t> serial);

// RAII form for tests.
class ScopedVolumeSerial {
  public:
    explicit ScopedVolumeSerial(std::uint32_t serial);
    ~ScopedVolumeSerial();
    ScopedVolumeSerial(const ScopedVolumeSerial&) = delete;
    ScopedVolumeSerial& operator=(const ScopedVolumeSerial&) = delete;

  private:
    std::optional<std::uint32_t> previous_;
};

// Folds a file-system id of any width into 32 bits (upper half xor lower half).
std::uint32_t fold_fsid(std::uint64_t fsid);

}  // namespace platform
