#pragma once
// Records of the library's shared operations: one response-cache entry and the digest of a
// Maven repository's maven-metadata.xml.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/http.hpp"

namespace rarurarez_idoredur_uri {

// One entry of the response cache. Every caller within the hour shares the same stored answer.
struct RequestsResponseCache {
    std::shared_ptr<const support::http::Response> response;  // always status 200
    std::chrono::system_clock::time_point datetime;           // when it was stored
};

struct MavenMetadata {
    std::string release;
    std::string latest;
    std::vector<std::string> versions;  // document order

    friend bool operator==(const MavenMetadata&, const MavenMetadata&) = default;
};

}  // namespace rarurarez_idoredur_uri
