/*
 * Derives the machine identifier by hashing a fixed prefix with the system volume serial, or
 * returns fixed text when that fails.
 */
#include "vardeen/security.hpp"

#include <exception>

#include "platform/volume.hpp"
#include "support/digest.hpp"

namespace vardeen {

std::string hwid_for_serial(std::uint32_t serial) {
    return support::sha256_hex("TREMWICK-HWID-" + std::to_string(serial));
}

std::string get_hwid() {
    // Only std::exception failures fall back; anything else propagates.
    try {
        return hwid_for_serial(platform::volume_serial());
    } catch (const std::exception&) {
        return "UNKNOWN_HWID_FALLBACK";
    }
}

}  // namespace vardeen
