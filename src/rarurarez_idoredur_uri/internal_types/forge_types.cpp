/*
 * Resolves install-profile fields across the two layouts and selects processors for the client
 * side. The lookups need no call order and share no state beyond the record's JSON.
 */
#include "rarurarez_idoredur_uri/internal_types/forge_types.hpp"

#include <algorithm>

namespace rarurarez_idoredur_uri {

bool ForgeInstallProcessor::is_for_client() const {
    const auto listed = sides();
    // An absent or null `sides` gives nullopt, which returns true without searching; a present but
    // empty list finds nothing and gives false.
    return !listed || std::find(listed->begin(), listed->end(), "client") != listed->end();
}

std::optional<std::string> ForgeInstallProfile::version_id() const {
    if (auto top = version()) {
        return top;
    }
    const auto section = install();
    // A profile with neither the top-level key nor an `install` section yields nullopt.
    return section ? section->version() : std::nullopt;
}

std::optional<std::string> ForgeInstallProfile::minecraft_version() const {
    if (auto top = minecraft()) {
        return top;
    }
    const auto section = install();
    return section ? section->minecraft() : std::nullopt;
}

}  // namespace rarurarez_idoredur_uri
