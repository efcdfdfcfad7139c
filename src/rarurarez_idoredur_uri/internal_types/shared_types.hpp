#pragma once
// Records of the version document (versions/<id>/<id>.json) and of the vendor's version
// manifest. Conventions: record.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rarurarez_idoredur_uri/internal_types/record.hpp"
#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

// `assetIndex`: where the asset index document lies.
class ClientJsonAssetIndex : public Record {
  public:
    using Record::Record;
    std::string id() const { return get<std::string>("id"); }
    std::string sha1() const { return get<std::string>("sha1"); }
    std::int64_t size() const { return get<std::int64_t>("size"); }
    std::int64_t totalSize() const { return get<std::int64_t>("totalSize"); }
    std::string url() const { return get<std::string>("url"); }
};

// One entry of `downloads` ("client", "client_mappings", "server", "server_mappings").
class ClientJsonDownloads : public Record {
  public:
    using Record::Record;
    std::string sha1() const { return get<std::string>("sha1"); }
    std::int64_t size() const { return get<std::int64_t>("size"); }
    std::string url() const { return get<std::string>("url"); }
};

class ClientJsonJavaVersion : public Record {
  public:
    using Record::Record;
    std::string component() const { return get<std::string>("component"); }
    int majorVersion() const { return get<int>("majorVersion"); }
};

class ClientJsonLoggingFile : public Record {
  public:
    using Record::Record;
    std::string id() const { return get<std::string>("id"); }
    std::string sha1() const { return get<std::string>("sha1"); }
    std::int64_t size() const { return get<std::int64_t>("size"); }
    std::string url() const { return get<std::string>("url"); }
};

// The "client" entry of `logging`.
class ClientJsonLogging : public Record {
  public:
    using Record::Record;
    std::string argument() const { return get<std::string>("argument"); }
    ClientJsonLoggingFile file() const { return get<ClientJsonLoggingFile>("file"); }
    std::string type() const { return get<std::string>("type"); }
};

class ClientJsonLibraryDownloadsArtifact : public Record {
  public:
    using Record::Record;
    std::string path() const { return get<std::string>("path"); }
    std::string url() const { return get<std::string>("url"); }
    std::string sha1() const { return get<std::string>("sha1"); }
    std::int64_t size() const { return get<std::int64_t>("size"); }
};

// Every key optional. `classifiers` is keyed by classifier name, including names that only a
// library's `natives` map knows ("natives-windows-64", ...).
class ClientJsonLibraryDownloads : public Record {
  public:
    using Record::Record;
    std::optional<ClientJsonLibraryDownloadsArtifact> artifact() const {
        return get_optional<ClientJsonLibraryDownloadsArtifact>("artifact");
    }
    std::optional<RecordMap<ClientJsonLibraryDownloadsArtifact>> classifiers() const {
        return get_optional<RecordMap<ClientJsonLibraryDownloadsArtifact>>("classifiers");
    }
};

// One rule. `action` is always there; `os` ("name", "arch", "version") and `features` (feature
// name to flag) read as empty maps when absent.
class ClientJsonRule : public Record {
  public:
    using Record::Record;
    std::string action() const { return get<std::string>("action"); }
    RecordMap<std::string> os() const {
        return get_optional<RecordMap<std::string>>("os").value_or(RecordMap<std::string>());
    }
    RecordMap<bool> features() const {
        return get_optional<RecordMap<bool>>("features").value_or(RecordMap<bool>());
    }
};

// One library entry (of a version document or of an install profile). Every key optional;
// readers take `name` as present.
class ClientJsonLibrary : public Record {
  public:
    using Record::Record;
    std::optional<std::string> name() const { return get_optional<std::string>("name"); }
    std::optional<ClientJsonLibraryDownloads> downloads() const {
        return get_optional<ClientJsonLibraryDownloads>("downloads");
    }
    // "exclude" -> prefixes of archive members that are not unpacked.
    std::optional<RecordMap<std::vector<std::string>>> extract() const {
        return get_optional<RecordMap<std::vector<std::string>>>("extract");
    }
    std::optional<std::vector<ClientJsonRule>> rules() const {
        return get_optional<std::vector<ClientJsonRule>>("rules");
    }
    // "linux", "osx", "windows" -> classifier of the native archive (may hold "${arch}").
    std::optional<RecordMap<std::string>> natives() const {
        return get_optional<RecordMap<std::string>>("natives");
    }
    std::optional<std::string> url() const { return get_optional<std::string>("url"); }
};

// A conditional entry of an `arguments` list. Every key optional.
class ClientJsonArgumentRule : public Record {
  public:
    using Record::Record;
    std::optional<std::vector<ClientJsonRule>> compatibilityRules() const {
        return get_optional<std::vector<ClientJsonRule>>("compatibilityRules");
    }
    std::optional<std::vector<ClientJsonRule>> rules() const {
        return get_optional<std::vector<ClientJsonRule>>("rules");
    }
    // One text or a list of texts; a single text comes back as a list of one.
    std::optional<std::vector<std::string>> value() const;
};

// One entry of an `arguments` list: a plain text or a conditional entry.
using ClientJsonArgument = std::variant<std::string, ClientJsonArgumentRule>;

// `arguments`: "game" and "jvm" lists in document order.
class ClientJsonArguments : public Record {
  public:
    using Record::Record;
    std::optional<std::vector<ClientJsonArgument>> game() const { return list("game"); }
    std::optional<std::vector<ClientJsonArgument>> jvm() const { return list("jvm"); }

  private:
    std::optional<std::vector<ClientJsonArgument>> list(std::string_view key) const;
};

// The version document. Every key optional; an inheriting document may hold only what differs
// from its parent.
class ClientJson : public Record {
  public:
    using Record::Record;
    std::optional<std::string> id() const { return get_optional<std::string>("id"); }
    std::optional<std::string> jar() const { return get_optional<std::string>("jar"); }
    std::optional<ClientJsonArguments> arguments() const {
        return get_optional<ClientJsonArguments>("arguments");
    }
    std::optional<std::string> minecraftArguments() const {
        return get_optional<std::string>("minecraftArguments");
    }
    std::optional<ClientJsonAssetIndex> assetIndex() const {
        return get_optional<ClientJsonAssetIndex>("assetIndex");
    }
    std::optional<std::string> assets() const { return get_optional<std::string>("assets"); }
    std::optional<RecordMap<ClientJsonDownloads>> downloads() const {
        return get_optional<RecordMap<ClientJsonDownloads>>("downloads");
    }
    std::optional<ClientJsonJavaVersion> javaVersion() const {
        return get_optional<ClientJsonJavaVersion>("javaVersion");
    }
    std::optional<std::vector<ClientJsonLibrary>> libraries() const {
        return get_optional<std::vector<ClientJsonLibrary>>("libraries");
    }
    // "client" -> the client's logging configuration.
    std::optional<RecordMap<ClientJsonLogging>> logging() const {
        return get_optional<RecordMap<ClientJsonLogging>>("logging");
    }
    std::optional<std::string> mainClass() const { return get_optional<std::string>("mainClass"); }
    std::optional<int> minimumLauncherVersion() const {
        return get_optional<int>("minimumLauncherVersion");
    }
    std::optional<std::string> releaseTime() const {
        return get_optional<std::string>("releaseTime");
    }
    std::optional<std::string> time() const { return get_optional<std::string>("time"); }
    std::optional<std::string> type() const { return get_optional<std::string>("type"); }
    std::optional<int> complianceLevel() const { return get_optional<int>("complianceLevel"); }
    std::optional<std::string> inheritsFrom() const {
        return get_optional<std::string>("inheritsFrom");
    }
};

class VersionListManifestJsonVersion : public Record {
  public:
    using Record::Record;
    std::string id() const { return get<std::string>("id"); }
    std::string type() const { return get<std::string>("type"); }
    std::string url() const { return get<std::string>("url"); }
    std::string time() const { return get<std::string>("time"); }
    std::string releaseTime() const { return get<std::string>("releaseTime"); }
    std::string sha1() const { return get<std::string>("sha1"); }
    int complianceLevel() const { return get<int>("complianceLevel"); }
};

// The vendor's version manifest.
class VersionListManifestJson : public Record {
  public:
    using Record::Record;
    LatestMinecraftVersions latest() const { return get<LatestMinecraftVersions>("latest"); }
    std::vector<VersionListManifestJsonVersion> versions() const {
        return get<std::vector<VersionListManifestJsonVersion>>("versions");
    }
};

}  // namespace rarurarez_idoredur_uri
