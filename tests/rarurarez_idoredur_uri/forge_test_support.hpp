#pragma once
// Shared by the Forge and NeoForge tests: installer jars packed at test time from the real
// install profiles and version documents, the fake processor / installer program
// (tests/java/FakeForgeTool.java) and what it recorded, and Maven artifacts on the loopback
// mirror.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fakes/vendor_mirror.hpp"
#include "fakes/zip_archive.hpp"
#include "loader_test_support.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "support/digest.hpp"
#include "support/json.hpp"
#include "test_paths.hpp"

namespace forge_test {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

inline bool have_java() {
#ifdef VARDEEN_FAKE_FORGE_TOOL_JAR
    return true;
#else
    return false;
#endif
}

// The fake tool's jar (empty without a JDK at build time).
inline std::string fake_tool_jar() {
#ifdef VARDEEN_FAKE_FORGE_TOOL_JAR
    return test_support::read_text(VARDEEN_FAKE_FORGE_TOOL_JAR);
#else
    return {};
#endif
}

using loader_test::java_executable;

// The library's temporary folders left in `folder` (tests point TMPDIR at a folder of their own).
inline std::vector<std::string> loader_remains(const fs::path& folder) {
    return loader_test::entries_starting_with(folder, "rarurarez-idoredur-uri-");
}

// What the fake processors write to every output.
inline const std::string kToolOutput = "fake processor output\n";

inline Json fixture_json(const std::string& name) {
    return support::read_json_file(test_support::fixture("loaders/" + name));
}

// An installer jar: the fake tool (so that it can also run) with these members added.
inline std::string installer_jar(const std::vector<fakes::ZipEntry>& members) {
    return fakes::make_zip(members, fake_tool_jar());
}

// One run of the fake tool, as it recorded it in the game directory.
struct ToolRun {
    std::string jar;  // file name of the jar it ran from
    std::string cwd;
    std::vector<std::string> args;
};

inline std::vector<ToolRun> tool_runs(const fs::path& game_directory) {
    std::vector<ToolRun> runs;
    const fs::path log = game_directory / "fake-tool.log";
    if (!fs::exists(log)) {
        return runs;
    }
    const std::string text = test_support::read_text(log);
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        const std::string value = line.size() > 4 ? line.substr(4) : std::string();
        if (line.starts_with("run ")) {
            runs.push_back({value, {}, {}});
        } else if (line.starts_with("cwd ")) {
            runs.back().cwd = value;
        } else if (line.starts_with("arg ")) {
            runs.back().args.push_back(value);
        }
    }
    return runs;
}

using loader_test::put_artifact;

// Points every library of the document that names an address at the mirror (under `base`),
// serving `bodies` by library name or else a short body of its own, with sha1 and size to match.
inline void serve_libraries(Json& document, fakes::VendorMirror& mirror, const std::string& base,
                            const std::map<std::string, std::string>& bodies = {}) {
    for (Json& library : document["libraries"]) {
        Json& artifact = library["downloads"]["artifact"];
        if (artifact["url"].get<std::string>().empty()) {
            continue;
        }
        const std::string name = library["name"];
        const auto found = bodies.find(name);
        const std::string body = found != bodies.end() ? found->second : "library " + name;
        const std::string path = base + "/" + artifact["path"].get<std::string>();
        mirror.put(path, body);
        artifact["url"] = mirror.url(path);
        artifact["sha1"] = support::sha1_hex(body);
        artifact["size"] = body.size();
    }
}

// The profile's data entry `key` (client side) set to a quoted digest of the tool's output.
inline void expect_tool_output(Json& profile, const std::string& key) {
    profile["data"][key]["client"] = "'" + support::sha1_hex(kToolOutput) + "'";
}

// Places the fake tool at the library path of every processor jar the profile names.
inline void place_processor_jars(const Json& profile, const fs::path& game_directory) {
    for (const Json& processor : profile["processors"]) {
        test_support::write_text(
            rarurarez_idoredur_uri::get_library_path(processor["jar"], game_directory),
            fake_tool_jar());
    }
}

// The real Forge 1.20.1-47.4.23 on the mirror under `maven` (a Forge Maven repository): the
// metadata listing it and the installer packed from the real install profile and version
// document. Its processors' jars are the fake tool, whose outputs match the digests named; every
// library both documents name is served.
inline void serve_forge_1_20_1(fakes::VendorMirror& mirror, const std::string& maven) {
    Json profile = fixture_json("forge-1.20.1-47.4.23.install_profile.json");
    Json version = fixture_json("forge-1.20.1-47.4.23.version.json");
    std::map<std::string, std::string> processor_jars;
    for (const Json& processor : profile["processors"]) {
        processor_jars[processor["jar"]] = fake_tool_jar();
    }
    serve_libraries(profile, mirror, maven, processor_jars);
    serve_libraries(version, mirror, maven);
    expect_tool_output(profile, "MC_SLIM_SHA");
    expect_tool_output(profile, "MC_EXTRA_SHA");
    const std::string fv = "1.20.1-47.4.23";
    const std::string folder = maven + "/net/minecraftforge/forge";
    mirror.put(folder + "/maven-metadata.xml",
               "<metadata><versioning>\n<latest>" + fv + "</latest>\n<release>" + fv +
                   "</release>\n<versions>\n<version>" + fv +
                   "</version>\n</versions></versioning></metadata>\n");
    put_artifact(mirror, folder + "/" + fv + "/forge-" + fv + "-installer.jar",
                 installer_jar({{"install_profile.json", profile.dump(2)},
                                {"version.json", version.dump(2)},
                                {"data/client.lzma", "binary patches"}}));
}

}  // namespace forge_test
