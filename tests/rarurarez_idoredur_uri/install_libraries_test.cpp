// The library worker's addresses and file names, and the pool's behaviour around a failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fakes/vendor_mirror.hpp"
#include "install_test_support.hpp"
#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/install.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/digest.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
namespace lib = rarurarez_idoredur_uri;
using Json = nlohmann::ordered_json;

// Each test gets its own fake mirror, service settings built from it, a scratch directory and OS
// facts that report Linux; members initialise in declaration order, so the mirror exists before
// settings calls mirror.settings().
class InstallLibraries : public ::testing::Test {
  protected:
    fakes::VendorMirror mirror{fakes::MirrorOptions::for_tests({})};
    lib::ScopedServiceSettings settings{mirror.settings()};
    test_support::TempDir dir;
    // Because the system is Linux, the osx-only rule below excludes its entry and the windows-only
    // natives entry finds no classifier for this system.
    const platform::ScopedOsFacts linux{[] {
        platform::OsFacts facts;
        facts.system = "Linux";
        return facts;
    }()};

    // An entry of the vendor's form whose artifact the mirror serves at `path`.
    Json artifact_entry(const std::string& name, const std::string& path) {
        // The sha1 and size come from the same body the mirror serves, so they match it; for
        // "g:d:4" the body is "artifact of g:d:4", 17 bytes. The url field is whatever mirror.put
        // returns for the served path.
        const std::string body = "artifact of " + name;
        return Json{{"name", name},
                    {"downloads",
                     {{"artifact",
                       {{"path", path},
                        {"sha1", support::sha1_hex(body)},
                        {"size", body.size()},
                        {"url", mirror.put("/artifacts/" + path, body)}}}}}};
    }
};

TEST_F(InstallLibraries, AddressesAndFileNamesFollowTheName) {
    // These bodies serve the name-derived cases; e.g. "g:a:1.0@zip" splits into group g, artifact
    // a, version 1.0 and extension zip, so the expected path is g/a/1.0/a-1.0.zip.
    mirror.put("/maven/g/a/1.0/a-1.0.zip", "zip");
    mirror.put("/maven/g/a/1@x@y/a-1@x@y.jar", "odd");
    // With url "/maven//" one trailing slash is dropped and one is added back before the path, and
    // the dots of group "g.h" become slashes, giving /maven//g/h/b/2/b-2.jar.
    mirror.put("/maven//g/h/b/2/b-2.jar", "double");
    mirror.put("/none/g/f/6/f-6.jar", "six");
    const struct {
        const char* name;
        Json entry;
        std::set<std::string> requests;  // paths asked of the mirror
        std::set<std::string> files;     // under libraries/
    } cases[] = {
        {"extension after @",
         {{"name", "g:a:1.0@zip"}, {"url", mirror.url("/maven/")}},
         {"/maven/g/a/1.0/a-1.0.zip"},
         {"g/a/1.0/a-1.0.zip"}},
        {"two @ keep the version",
         {{"name", "g:a:1@x@y"}, {"url", mirror.url("/maven")}},
         {"/maven/g/a/1@x@y/a-1@x@y.jar"},
         {"g/a/1@x@y/a-1@x@y.jar"}},
        {"only one trailing / removed",
         {{"name", "g.h:b:2"}, {"url", mirror.url("/maven//")}},
         {"/maven//g/h/b/2/b-2.jar"},
         {"g/h/b/2/b-2.jar"}},
        {"empty url still fetches the artifact",
         [&] {
             // The name "g:c:3" could not produce the path "c-3-other.jar", so finding that file
             // on disk shows the entry's own download path is used when the url is empty.
             Json entry = artifact_entry("g:c:3", "g/c/3/c-3-other.jar");
             entry["url"] = "";
             return entry;
         }(),
         {"/artifacts/g/c/3/c-3-other.jar"},
         {"g/c/3/c-3-other.jar"}},
        {"vendor entry: one fetch of its own file",
         artifact_entry("g:d:4", "g/d/4/d-4.jar"),
         {"/artifacts/g/d/4/d-4.jar"},
         {"g/d/4/d-4.jar"}},
        {"two-part name skipped", {{"name", "only:two"}}, {}, {}},
        {"rules exclude this system",
         {{"name", "g:e:5"}, {"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}}},
         {},
         {}},
        {"extract without a classifier here",
         {{"name", "g:f:6"},
          {"url", mirror.url("/none")},
          {"natives", {{"windows", "natives-windows"}}},
          {"extract", {{"exclude", Json::array()}}}},
         {"/none/g/f/6/f-6.jar"},
         {"g/f/6/f-6.jar"}},
    };
    // Each case gets a fresh game directory and an emptied request log, so files and requests from
    // earlier cases cannot satisfy later ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::TempDir game;
        mirror.clear_requests();
        install_test::CallbackLog log;
        lib::install_libraries("v", {lib::ClientJsonLibrary(c.entry)}, game.path(),
                               log.callbacks());
        // A set ignores the order and any repeats of requests and compares only which paths were
        // asked for.
        std::set<std::string> requests;
        for (const auto& request : mirror.requests()) {
            requests.insert(request.path);
        }
        EXPECT_EQ(requests, c.requests);
        // For skipped entries the expected set is empty, which is also what files_under returns
        // when libraries/ was never created.
        EXPECT_EQ(install_test::files_under(game / "libraries"), c.files);
        // Skipped or not, every entry is counted.
        EXPECT_EQ(log.caller(),
                  (std::vector<std::string>{"status Download Libraries", "max 0", "progress 1"}));
    }
}

TEST_F(InstallLibraries, AFailingEntryStopsProgressButNotTheOthers) {
    // The fixture reports Linux, so the classifier "natives-linux" is looked up in an empty
    // classifiers object, and the test expects that lookup to fail with MissingKeyError.
    const Json broken_native{{"name", "g:n:1"},
                             {"natives", {{"linux", "natives-linux"}}},
                             {"downloads", {{"classifiers", Json::object()}}}};
    const std::vector<lib::ClientJsonLibrary> libraries{
        lib::ClientJsonLibrary(artifact_entry("g:a:1", "g/a/1/a-1.jar")),
        lib::ClientJsonLibrary(artifact_entry("g:b:1", "g/b/1/b-1.jar")),
        lib::ClientJsonLibrary(broken_native),
        lib::ClientJsonLibrary(artifact_entry("g:c:1", "g/c/1/c-1.jar")),
    };
    install_test::CallbackLog log;
    EXPECT_THROW(lib::install_libraries("v", libraries, dir.path(), log.callbacks()),
                 lib::MissingKeyError);
    // Four entries give "max 3", but progress reaches only 2 and stops at the broken third entry.
    EXPECT_EQ(log.caller(), (std::vector<std::string>{"status Download Libraries", "max 3",
                                                      "progress 1", "progress 2"}));
    // The fourth jar is still on disk, so the failure does not cancel entries queued after it.
    EXPECT_EQ(install_test::files_under(dir / "libraries"),
              (std::set<std::string>{"g/a/1/a-1.jar", "g/b/1/b-1.jar", "g/c/1/c-1.jar"}));
}

}  // namespace
