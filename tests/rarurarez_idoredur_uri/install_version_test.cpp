// Installing real versions from the loopback vendor mirror.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fakes/vendor_mirror.hpp"
#include "install_test_support.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/install.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/digest.hpp"
#include "support/worker_pool.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
namespace lib = rarurarez_idoredur_uri;
using Json = nlohmann::ordered_json;
using install_test::files_under;

// What installing `id` on this (Linux) machine must leave in the game directory.
std::set<std::string> expected_files(const fakes::VendorMirror& mirror, const std::string& id) {
    // Builds the expected set from the mirror's own documents, starting with the version JSON and
    // the client jar under versions/<id>/.
    const Json document = mirror.version_document(id);
    std::set<std::string> files{"versions/" + id + "/" + id + ".json",
                                "versions/" + id + "/" + id + ".jar"};
    for (const Json& library : document["libraries"]) {
        // A library with rules is kept only if parse_rule_list, given an empty second argument,
        // accepts them; a rejected library adds no files at all.
        if (library.contains("rules") &&
            !lib::parse_rule_list(lib::ClientJsonLibrary(library).rules().value(), {})) {
            continue;
        }
        const Json& downloads = library["downloads"];
        if (downloads.contains("artifact")) {
            files.insert("libraries/" + downloads["artifact"]["path"].get<std::string>());
        }
        // A Linux native adds its classifier jar plus one unpacked library named after the
        // artifact part of the name: for "g:a:1" the text after the first colon is "a:1", cut at
        // the next colon to "a", giving versions/<id>/natives/liba.so.
        if (library.contains("natives") && library["natives"].contains("linux")) {
            const std::string classifier = library["natives"]["linux"];
            files.insert("libraries/" +
                         downloads["classifiers"][classifier]["path"].get<std::string>());
            const std::string artifact = library["name"].get<std::string>().substr(
                library["name"].get<std::string>().find(':') + 1);
            files.insert("versions/" + id + "/natives/lib" +
                         artifact.substr(0, artifact.find(':')) + ".so");
        }
    }
    // The index file is named after the document's assets field, not after the version id.
    files.insert("assets/indexes/" + document["assets"].get<std::string>() + ".json");
    const Json index = mirror.asset_index(id);
    // Objects are stored by hash, with the first two hex characters as the folder: hash "ab12…"
    // goes to assets/objects/ab/ab12…; index entries that share a hash land on one file, which the
    // set collapses.
    for (const auto& [name, object] : index["objects"].items()) {
        const std::string hash = object["hash"];
        files.insert("assets/objects/" + hash.substr(0, 2) + "/" + hash);
    }
    files.insert("assets/log_configs/" +
                 document["logging"]["client"]["file"]["id"].get<std::string>());
    // Runtime files sit under runtime/<component>/linux/, with a .version file and a
    // <component>.sha1 file beside the component folder.
    const std::string runtime = document["javaVersion"]["component"];
    const std::string folder = "runtime/" + runtime + "/linux/";
    files.insert(folder + ".version");
    files.insert(folder + runtime + ".sha1");
    const Json runtime_manifest = mirror.runtime_manifest();
    for (const auto& [key, entry] : runtime_manifest["files"].items()) {
        // Directory entries are left out because files_under lists only regular files and
        // symlinks.
        if (entry["type"] != "directory") {
            files.insert(folder + runtime + "/" + key);
        }
    }
    return files;
}

// The mirror serves the two versions these tests install, and the settings are built from that
// mirror.
class InstallVersion : public ::testing::Test {
  protected:
    fakes::VendorMirror mirror{fakes::MirrorOptions::for_tests({"1.21.1", "1.12.2"})};
    lib::ScopedServiceSettings settings{mirror.settings()};
    test_support::TempDir dir;
};

TEST_F(InstallVersion, InstallsExactlyTheFilesOfRealVersions) {
    // Each version installs into its own game directory, but the request log is not cleared, so
    // the connection count below covers both installs.
    for (const std::string id : {"1.21.1", "1.12.2"}) {
        SCOPED_TRACE(id);
        const test_support::TempDir game;
        lib::install_minecraft_version(id, game.path());
        EXPECT_EQ(files_under(game.path()), expected_files(mirror, id));
        const Json document = mirror.version_document(id);
        // The client jar must exist and its content must also hash to the sha1 the document
        // publishes.
        EXPECT_EQ(support::sha1_file(game / ("versions/" + id + "/" + id + ".jar")),
                  document["downloads"]["client"]["sha1"]);
    }
    // Thousands of files over a handful of reused connections, not one connection per file.
    std::set<int> connections;
    // Each distinct client port stands for one TCP connection, so the size of the set counts
    // connections.
    for (const auto& request : mirror.requests()) {
        connections.insert(request.remote_port);
    }
    EXPECT_GT(mirror.requests().size(), 1000u);
    EXPECT_LE(connections.size(), 2 * support::default_workers());
}

TEST_F(InstallVersion, NativesAreUnpackedWithoutExcludedMembers) {
    lib::install_minecraft_version("1.12.2", dir.path());
    // The three native jars for Linux hold META-INF/ (excluded) and one library each.
    EXPECT_EQ(files_under(dir / "versions/1.12.2/natives"),
              (std::set<std::string>{"libjinput-platform.so", "liblwjgl-platform.so",
                                     "libtext2speech.so"}));
    EXPECT_FALSE(fs::exists(dir / "versions/1.12.2/natives/META-INF"));
}

// The test installs once, then again with a cleared log, and that run must fetch no file. A third
// run, after one jar, one library and one asset are deleted, must fetch exactly those three.
TEST_F(InstallVersion, SecondInstallFetchesNothingAndRepairsExactlyWhatWasDeleted) {
    lib::install_minecraft_version("1.21.1", dir.path());
    const Json document = mirror.version_document("1.21.1");
    // The runtime list and manifest are read on every installation.
    const auto file_fetches = [&] {
        std::set<std::string> paths;
        for (const std::string& path : mirror.fetched_paths()) {
            // Only these two kinds of path are excluded; every other fetch counts as a file
            // download.
            if (!path.starts_with("/v1/products/") && !path.ends_with("/manifest.json")) {
                paths.insert(path);
            }
        }
        return paths;
    };

    mirror.clear_requests();
    lib::install_minecraft_version("1.21.1", dir.path());
    EXPECT_EQ(file_fetches(), std::set<std::string>{});

    // Library 1 and the first index object are the files picked for deletion and re-fetch.
    const std::string library = document["libraries"][1]["downloads"]["artifact"]["path"];
    const std::string hash = mirror.asset_index("1.21.1")["objects"].begin().value()["hash"];
    fs::remove(dir / "versions/1.21.1/1.21.1.jar");
    fs::remove(dir / ("libraries/" + library));
    fs::remove(dir / ("assets/objects/" + hash.substr(0, 2) + "/" + hash));
    mirror.clear_requests();
    lib::install_minecraft_version("1.21.1", dir.path());
    const std::string jar_url = document["downloads"]["client"]["url"];
    // The jar's expected request path is its url with the mirror's base address cut off the front;
    // the library and asset paths follow the mirror's /libraries/ and /assets/<first two>/<hash>
    // layout.
    EXPECT_EQ(file_fetches(),
              (std::set<std::string>{jar_url.substr(mirror.url().size()), "/libraries/" + library,
                                     "/assets/" + hash.substr(0, 2) + "/" + hash}));
}

// An unknown id must throw VersionNotFound with this exact message and leave the game directory
// empty.
TEST_F(InstallVersion, UnknownVersionIsNotFoundAndWritesNothing) {
    try {
        lib::install_minecraft_version("0.0.0-nowhere", dir.path());
        FAIL() << "no error";
    } catch (const lib::VersionNotFound& error) {
        EXPECT_STREQ(error.what(), "Version 0.0.0-nowhere was not found");
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// An inheriting version whose parent comes from the manifest: the parent is installed whole
// first (its own "Installation complete"), then the child's steps run over the merged document.
TEST(InstallVersionCallbacks, StatusAndProgressComeInInstallationOrder) {
    // The mirror here serves 1.12.2 plus a child document whose only library is a renamed copy of
    // the parent's first, so the merged list has one library more than the parent's.
    fakes::MirrorOptions options = fakes::MirrorOptions::for_tests({"1.12.2"});
    fakes::MirrorVersion child;
    child.id = "child";
    child.document =
        Json{{"id", "child"},
             {"inheritsFrom", "1.12.2"},
             {"type", "release"},
             {"libraries", Json::array({options.versions[0].document["libraries"][0]})}};
    child.document["libraries"][0]["name"] = "com.example:own:1.0";
    child.document["libraries"][0]["downloads"]["artifact"]["path"] =
        "com/example/own/1.0/own-1.0.jar";
    options.versions.push_back(child);
    fakes::VendorMirror mirror(std::move(options));
    const lib::ScopedServiceSettings settings(mirror.settings());
    const test_support::TempDir dir;
    install_test::CallbackLog log;

    lib::install_minecraft_version("child", dir.path(), log.callbacks());

    const Json parent = mirror.version_document("1.12.2");
    int parent_libraries = static_cast<int>(parent["libraries"].size());
    int objects = 0;
    // The expected asset count is the number of distinct hashes, not of index entries.
    std::set<std::string> hashes;
    const Json index = mirror.asset_index("1.12.2");
    for (const auto& [name, object] : index["objects"].items()) {
        hashes.insert(object["hash"].get<std::string>());
    }
    objects = static_cast<int>(hashes.size());
    // The runtime count includes every manifest entry, directories included.
    const int runtime_entries = static_cast<int>(mirror.runtime_manifest()["files"].size());

    // The child's JSON is fetched first, then its parent's, before any library work starts.
    std::vector<std::string> expected{"status Download child.json", "status Download 1.12.2.json",
                                      "status Download Libraries"};
    const auto append = [&](const std::vector<std::string>& events) {
        expected.insert(expected.end(), events.begin(), events.end());
    };
    // pool_events(n) yields "max n-1" and then progress 1 to n, which are the caller-thread events
    // of a pool over n items.
    append(install_test::pool_events(parent_libraries));
    append({"status Download Assets", "status Download 1.12.json"});
    append(install_test::pool_events(objects));
    append({"status Download client-1.12.xml", "status Download 1.12.2.jar",
            "status Install java runtime"});
    append(install_test::pool_events(runtime_entries));
    // After the parent's own completion, the child's pass runs over the merged document with one
    // library more than the parent.
    append({"status Installation complete", "status Download Libraries"});
    append(install_test::pool_events(1 + parent_libraries));
    append({"status Download Assets"});
    append(install_test::pool_events(objects));
    // The child's pass expects no index or log-config download status, only the child's own jar
    // and then the runtime.
    append({"status Download child.jar", "status Install java runtime"});
    append(install_test::pool_events(runtime_entries));
    append({"status Installation complete"});
    EXPECT_EQ(log.caller(), expected);

    // The pools' own texts: one per file fetched, the child's library among them.
    const auto workers = log.worker_statuses();
    // Every worker text must be a download status, and the child's own library must appear exactly
    // once.
    EXPECT_EQ(std::count(workers.begin(), workers.end(), "status Download own-1.0.jar"), 1);
    EXPECT_TRUE(std::all_of(workers.begin(), workers.end(), [](const std::string& s) {
        return s.starts_with("status Download ");
    }));
}

// An empty library list gives "max -1" (0 minus 1) and no progress, and a document holding only an
// id makes install_assets report nothing on this thread.
TEST(InstallVersionCallbacks, EmptyListsAndMissingIndexStillReportTheirShape) {
    const test_support::TempDir dir;
    install_test::CallbackLog log;
    lib::install_libraries("x", {}, dir.path(), log.callbacks());
    lib::install_assets(lib::ClientJson(Json{{"id", "x"}}), dir.path(), log.callbacks());
    EXPECT_EQ(log.caller(), (std::vector<std::string>{"status Download Libraries", "max -1"}));
}

TEST(InstallVersionInheritance, CyclesAreAClearError) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> documents;  // id -> inheritsFrom
    } cases[] = {
        {"itself", {{"a", "a"}}},
        {"two", {{"a", "b"}, {"b", "a"}}},
        {"three", {{"a", "b"}, {"b", "c"}, {"c", "a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::TempDir dir;
        for (const auto& [id, parent] : c.documents) {
            // The documents are written straight into the game directory, each holding only an id
            // and its parent.
            test_support::write_text(dir / ("versions/" + id + "/" + id + ".json"),
                                     Json{{"id", id}, {"inheritsFrom", parent}}.dump());
        }
        try {
            lib::install_minecraft_version("a", dir.path());
            FAIL() << "no error";
        } catch (const lib::InvalidValueError& error) {
            // The message only has to contain the word "cycle"; the streamed text shows the full
            // message when the check fails.
            EXPECT_NE(std::string(error.what()).find("cycle"), std::string::npos) << error.what();
        }
    }
}

}  // namespace
