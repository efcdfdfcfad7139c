#pragma once
// The machine identifier sent with the launcher's policy and launch-parameter requests.

#include <cstdint>
#include <string>

namespace vardeen {

// SHA-256 (lower-case hex) of "TREMWICK-HWID-" and the system volume's serial, recomputed on
// every call; "UNKNOWN_HWID_FALLBACK" when any step fails.
std::string get_hwid();

// The identifier of a machine whose volume serial is `serial`.
std::string hwid_for_serial(std::uint32_t serial);

}  // namespace vardeen
