#pragma once
// Records of the asset index (assets/indexes/<assets>.json). Conventions: record.hpp.

#include <cstdint>
#include <string>

#include "rarurarez_idoredur_uri/internal_types/record.hpp"

namespace rarurarez_idoredur_uri {

class AssetsJsonObject : public Record {
  public:
    using Record::Record;
    // SHA-1 of the content: the object's identity and its check value.
    std::string hash() const { return get<std::string>("hash"); }
    std::int64_t size() const { return get<std::int64_t>("size"); }
};

class AssetsJson : public Record {
  public:
    using Record::Record;
    // Asset name -> object; several names may share one object.
    RecordMap<AssetsJsonObject> objects() const {
        return get<RecordMap<AssetsJsonObject>>("objects");
    }
};

}  // namespace rarurarez_idoredur_uri
