/*
 * Builds the demo game's MirrorVersion by parsing one fixed version document and then filling in
 * the caller's id and client jar.
 */
#include "fakes/demo_game.hpp"

#include <utility>

namespace fakes {

MirrorVersion demo_game_version(const std::string& id, std::string client_jar) {
    MirrorVersion version;
    version.id = id;
    version.document = nlohmann::ordered_json::parse(R"({
        "id": "", "type": "release", "mainClass": "VardeenGame", "assets": "demo",
        "assetIndex": {"id": "demo", "sha1": "", "size": 0, "totalSize": 0,
                       "url": "https://example.invalid/demo.json"},
        "downloads": {"client": {"sha1": "", "size": 0, "url": "https://example.invalid/c.jar"}},
        "libraries": [],
        "arguments": {
            "jvm": ["-cp", "${classpath}"],
            "game": ["--username", "${auth_player_name}", "--version", "${version_name}",
                     "--gameDir", "${game_directory}", "--uuid", "${auth_uuid}",
                     "--accessToken", "${auth_access_token}"]
        }
    })");
    // The parsed document leaves "id" empty; writing it here keeps document["id"] equal to
    // version.id, for example both "demo-1".
    version.document["id"] = id;
    version.keep_java_version = false;
    version.client_jar = std::move(client_jar);
    return version;
}

}  // namespace fakes
