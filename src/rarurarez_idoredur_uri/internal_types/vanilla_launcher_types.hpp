#pragma once
// Records of the official launcher's launcher_profiles.json. Whoever rewrites the file writes
// json() back whole, so keys and profiles these records do not list survive.
// Conventions: record.hpp.

#include <optional>
#include <string>

#include "rarurarez_idoredur_uri/internal_types/record.hpp"
#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

// One stored profile. Every key optional.
class VanillaLauncherProfilesJsonProfile : public Record {
  public:
    using Record::Record;
    std::optional<std::string> created() const { return get_optional<std::string>("created"); }
    std::optional<std::string> gameDir() const { return get_optional<std::string>("gameDir"); }
    std::optional<std::string> icon() const { return get_optional<std::string>("icon"); }
    // One text, arguments separated by single blanks (not split here).
    std::optional<std::string> javaArgs() const { return get_optional<std::string>("javaArgs"); }
    std::optional<std::string> javaDir() const { return get_optional<std::string>("javaDir"); }
    std::optional<std::string> lastUsed() const { return get_optional<std::string>("lastUsed"); }
    std::optional<std::string> lastVersionId() const {
        return get_optional<std::string>("lastVersionId");
    }
    std::optional<std::string> name() const { return get_optional<std::string>("name"); }
    // "height" and "width".
    std::optional<VanillaLauncherProfileResolution> resolution() const {
        return get_optional<VanillaLauncherProfileResolution>("resolution");
    }
    std::optional<std::string> type() const { return get_optional<std::string>("type"); }
};

// The whole file.
class VanillaLauncherProfilesJson : public Record {
  public:
    using Record::Record;
    RecordMap<VanillaLauncherProfilesJsonProfile> profiles() const {
        return get<RecordMap<VanillaLauncherProfilesJsonProfile>>("profiles");
    }
    int version() const { return get<int>("version"); }
};

}  // namespace rarurarez_idoredur_uri
