#pragma once
// Records of the vendor's Java runtime list ("all.json") and of one runtime's platform
// manifest. Conventions: record.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/internal_types/record.hpp"

namespace rarurarez_idoredur_uri {

class RuntimeListJsonEntryManifest : public Record {
  public:
    using Record::Record;
    std::string sha1() const { return get<std::string>("sha1"); }
    std::int64_t size() const { return get<std::int64_t>("size"); }
    std::string url() const { return get<std::string>("url"); }  // a PlatformManifestJson
};

class RuntimeListJsonEntry : public Record {
  public:
    using Record::Record;
    // "group", "progress" -> integers; nothing in the library reads them.
    RecordMap<std::int64_t> availability() const {
        return get<RecordMap<std::int64_t>>("availability");
    }
    RuntimeListJsonEntryManifest manifest() const {
        return get<RuntimeListJsonEntryManifest>("manifest");
    }
    // "name" (the Java version) and "released" (ISO 8601 text, not converted here).
    RecordMap<std::string> version() const { return get<RecordMap<std::string>>("version"); }
};

// Platform key -> runtime name -> offered entries (readers use the first; an empty list means
// the runtime is not offered on that platform).
using RuntimeListJson = RecordMap<RecordMap<std::vector<RuntimeListJsonEntry>>>;

class PlatformManifestJsonFileDownloads : public Record {
  public:
    using Record::Record;
    std::string sha1() const { return get<std::string>("sha1"); }
    std::int64_t size() const { return get<std::int64_t>("size"); }
    std::string url() const { return get<std::string>("url"); }
};

// One entry of a runtime. Every key optional: a "file" carries `downloads` ("raw" and maybe
// "lzma") and `executable`, a "link" its `target`, a "directory" nothing else.
class PlatformManifestJsonFile : public Record {
  public:
    using Record::Record;
    std::optional<RecordMap<PlatformManifestJsonFileDownloads>> downloads() const {
        return get_optional<RecordMap<PlatformManifestJsonFileDownloads>>("downloads");
    }
    std::optional<std::string> type() const { return get_optional<std::string>("type"); }
    std::optional<bool> executable() const { return get_optional<bool>("executable"); }
    std::optional<std::string> target() const { return get_optional<std::string>("target"); }
};

class PlatformManifestJson : public Record {
  public:
    using Record::Record;
    // Path relative to the runtime's folder -> entry.
    RecordMap<PlatformManifestJsonFile> files() const {
        return get<RecordMap<PlatformManifestJsonFile>>("files");
    }
};

}  // namespace rarurarez_idoredur_uri
