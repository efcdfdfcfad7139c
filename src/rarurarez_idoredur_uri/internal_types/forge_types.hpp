#pragma once
// Records of a Forge or NeoForge installer's install_profile.json. One record covers both
// layouts: newer profiles with `version`, `minecraft`, `data`, `processors` and `libraries` at
// the top, older ones with an `install` section and the version document under `versionInfo`.
// Every key of all three records is optional. Conventions: record.hpp.

#include <optional>
#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/internal_types/record.hpp"
#include "rarurarez_idoredur_uri/internal_types/shared_types.hpp"

namespace rarurarez_idoredur_uri {

// One processing step, run with Java after the libraries are installed.
class ForgeInstallProcessor : public Record {
  public:
    using Record::Record;
    std::optional<std::vector<std::string>> sides() const {
        return get_optional<std::vector<std::string>>("sides");
    }
    std::optional<std::string> jar() const { return get_optional<std::string>("jar"); }
    std::optional<std::vector<std::string>> classpath() const {
        return get_optional<std::vector<std::string>>("classpath");
    }
    std::optional<std::vector<std::string>> args() const {
        return get_optional<std::vector<std::string>>("args");
    }
    // Files the step makes -> their expected SHA-1 (either side may be a placeholder).
    std::optional<RecordMap<std::string>> outputs() const {
        return get_optional<RecordMap<std::string>>("outputs");
    }

    // A step without `sides` runs for the client; otherwise only when "client" is listed.
    bool is_for_client() const;
};

// The install section of older profiles.
class ForgeInstallProfileInstall : public Record {
  public:
    using Record::Record;
    std::optional<std::string> profileName() const {
        return get_optional<std::string>("profileName");
    }
    std::optional<std::string> target() const { return get_optional<std::string>("target"); }
    std::optional<std::string> path() const { return get_optional<std::string>("path"); }
    std::optional<std::string> version() const { return get_optional<std::string>("version"); }
    std::optional<std::string> filePath() const { return get_optional<std::string>("filePath"); }
    std::optional<std::string> welcome() const { return get_optional<std::string>("welcome"); }
    std::optional<std::string> minecraft() const { return get_optional<std::string>("minecraft"); }
    std::optional<std::string> mirrorList() const {
        return get_optional<std::string>("mirrorList");
    }
    std::optional<std::string> logo() const { return get_optional<std::string>("logo"); }
};

class ForgeInstallProfile : public Record {
  public:
    using Record::Record;
    std::optional<int> spec() const { return get_optional<int>("spec"); }
    std::optional<std::string> profile() const { return get_optional<std::string>("profile"); }
    std::optional<std::string> version() const { return get_optional<std::string>("version"); }
    std::optional<std::string> minecraft() const { return get_optional<std::string>("minecraft"); }
    std::optional<std::string> serverJarPath() const {
        return get_optional<std::string>("serverJarPath");
    }
    // Named values for the processors' arguments: name -> {"client": ..., "server": ...}.
    std::optional<RecordMap<RecordMap<std::string>>> data() const {
        return get_optional<RecordMap<RecordMap<std::string>>>("data");
    }
    std::optional<std::vector<ForgeInstallProcessor>> processors() const {
        return get_optional<std::vector<ForgeInstallProcessor>>("processors");
    }
    std::optional<std::vector<ClientJsonLibrary>> libraries() const {
        return get_optional<std::vector<ClientJsonLibrary>>("libraries");
    }
    std::optional<std::string> icon() const { return get_optional<std::string>("icon"); }
    std::optional<std::string> logo() const { return get_optional<std::string>("logo"); }
    std::optional<std::string> mirrorList() const {
        return get_optional<std::string>("mirrorList");
    }
    std::optional<std::string> welcome() const { return get_optional<std::string>("welcome"); }
    std::optional<ForgeInstallProfileInstall> install() const {
        return get_optional<ForgeInstallProfileInstall>("install");
    }
    std::optional<ClientJson> versionInfo() const {
        return get_optional<ClientJson>("versionInfo");
    }

    // The installed version's id and the game version: the top-level key when present, else
    // the `install` section's.
    std::optional<std::string> version_id() const;
    std::optional<std::string> minecraft_version() const;
};

}  // namespace rarurarez_idoredur_uri
