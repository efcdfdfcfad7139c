// Installing a Java runtime from the loopback vendor mirror.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "fakes/vendor_mirror.hpp"
#include "install_test_support.hpp"
#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/runtime.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/digest.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
namespace lib = rarurarez_idoredur_uri;
using Json = nlohmann::ordered_json;

fakes::MirrorOptions runtime_only() {
    fakes::MirrorOptions options = fakes::MirrorOptions::for_tests({});
    return options;
}

// Members are initialised in declaration order and depend on it: settings and manifest read
// mirror, game is built from dir, folder from game, and base from folder. folder is the linux
// runtime folder that holds the two records, and base is where every manifest key is placed.
class RuntimeInstall : public ::testing::Test {
  protected:
    fakes::VendorMirror mirror{runtime_only()};
    lib::ScopedServiceSettings settings{mirror.settings()};
    test_support::TempDir dir;
    const fs::path game = dir / "game";
    // This is read once at construction, so tests that later serve another manifest still take
    // entries such as README from the original one.
    const Json manifest = mirror.runtime_manifest();
    const fs::path folder = game / "runtime/jre-legacy/linux";
    const fs::path base = folder / "jre-legacy";

    // Reads the manifest URL of the first linux jre-legacy offer and drops its first url().size()
    // characters. That leaves the path under which mirror.put can replace the manifest, and relies
    // on the URL starting with the mirror's own base.
    std::string manifest_path() const {
        const std::string url = mirror.runtime_list()["linux"]["jre-legacy"][0]["manifest"]["url"];
        return url.substr(mirror.url().size());
    }
    // Only entries of type file count; directories and links add false, which converts to 0.
    std::size_t file_entries() const {
        std::size_t count = 0;
        for (const auto& [key, entry] : manifest["files"].items()) {
            count += entry["type"] == "file";
        }
        return count;
    }
};

TEST_F(RuntimeInstall, InstallsFilesDirectoriesLinksAndBothRecords) {
    install_test::CallbackLog log;
    lib::install_jvm_runtime("jre-legacy", game, log.callbacks());

    // The file branch sets one of these: lzma_fetched for files whose downloads offer lzma,
    // raw_fetched for raw-only files. The check after the loop then proves the manifest exercises
    // both download forms.
    bool raw_fetched = false;
    bool lzma_fetched = false;
    for (const auto& [key, entry] : manifest["files"].items()) {
        SCOPED_TRACE(key);
        const fs::path path = base / key;
        if (entry["type"] == "directory") {
            EXPECT_TRUE(fs::is_directory(path));
        } else if (entry["type"] == "link") {
            // This is an assertion because read_symlink on a path that is not a link would throw
            // instead of failing the check.
            ASSERT_TRUE(fs::is_symlink(path));
            EXPECT_EQ(fs::read_symlink(path), fs::path(entry["target"].get<std::string>()));
        } else {
            // Compared with the raw SHA-1 even for lzma entries, so a compressed body must be
            // unpacked before it is written.
            EXPECT_EQ(support::sha1_file(path), entry["downloads"]["raw"]["sha1"]);
            const bool executable =
                (fs::status(path).permissions() & fs::perms::owner_exec) != fs::perms::none;
            EXPECT_EQ(executable, entry["executable"].get<bool>());
            (entry["downloads"].contains("lzma") ? lzma_fetched : raw_fetched) = true;
        }
    }
    EXPECT_TRUE(raw_fetched && lzma_fetched);
    EXPECT_EQ(test_support::read_text(folder / ".version"),
              mirror.runtime_list()["linux"]["jre-legacy"][0]["version"]["name"]);

    // One line per file: key, " /#// ", the file's SHA-1, its ctime in nanoseconds, LF.
    std::istringstream record(test_support::read_text(folder / "jre-legacy.sha1"));
    // getline has already dropped the LF, and regex_match must cover the whole line. The groups
    // are the key, 40 lowercase hex digits, and a decimal count.
    const std::regex line_form(R"((.+) /#// ([0-9a-f]{40}) (\d+))");
    std::set<std::string> keys;
    std::string line;
    while (std::getline(record, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, line_form)) << line;
        keys.insert(m[1]);
        EXPECT_EQ(m[2], support::sha1_file(base / m[1].str()));
        // The record's number is seconds times 10^9 plus nanoseconds; for example, 2 s and 5 ns
        // give 2000000005. Changing a file's mode also changes its ctime, so the record has to be
        // taken after the permissions are set.
        struct stat info {};
        ASSERT_EQ(::stat((base / m[1].str()).c_str(), &info), 0);
        EXPECT_EQ(std::stoll(m[3]), info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec);
    }
    // Keys go into a set, so this equality also fails on a repeated line or on lines for
    // directories and links.
    EXPECT_EQ(keys.size(), file_entries());

    // The caller's events are sized by every manifest entry, directories and links included, while
    // worker statuses count files only.
    EXPECT_EQ(log.caller(), install_test::pool_events(static_cast<int>(manifest["files"].size())));
    EXPECT_EQ(log.worker_statuses().size(), file_entries());

    // A body the manifest lists at several places is fetched once and copied to the others.
    std::set<std::string> bodies;
    for (const auto& [key, entry] : manifest["files"].items()) {
        if (entry["type"] == "file") {
            bodies.insert(entry["downloads"]["raw"]["sha1"].get<std::string>());
        }
    }
    // Guards the fixture: with no repeated body, the request count below would prove nothing about
    // fetching once.
    ASSERT_LT(bodies.size(), file_entries());
    std::size_t body_requests = 0;
    for (const auto& request : mirror.requests()) {
        body_requests += request.path.starts_with("/v1/objects/");
    }
    EXPECT_EQ(body_requests, bodies.size());
}

// Both records are deleted after the first install so the second run is seen to write them again.
// The request log is cleared so only the second run's requests are compared.
TEST_F(RuntimeInstall, SecondInstallFetchesNoFileAndRewritesTheRecords) {
    lib::install_jvm_runtime("jre-legacy", game);
    fs::remove(folder / ".version");
    fs::remove(folder / "jre-legacy.sha1");
    mirror.clear_requests();
    install_test::CallbackLog log;
    lib::install_jvm_runtime("jre-legacy", game, log.callbacks());
    // Exactly two fetches are expected, the runtime list then the manifest, in that order. Files
    // already on disk are not requested again and start no worker.
    EXPECT_EQ(
        mirror.fetched_paths(),
        (std::vector<std::string>{mirror.settings().runtime_list_url().substr(mirror.url().size()),
                                  manifest_path()}));
    EXPECT_TRUE(log.worker_statuses().empty());
    EXPECT_TRUE(fs::exists(folder / ".version"));
    EXPECT_TRUE(fs::exists(folder / "jre-legacy.sha1"));
}

// An unknown name throws; the try/catch, rather than EXPECT_THROW, lets the message be checked
// word for word.
TEST_F(RuntimeInstall, RuntimesNotOfferedHereInstallNothing) {
    install_test::CallbackLog log;
    try {
        lib::install_jvm_runtime("no-such-runtime", game, log.callbacks());
        FAIL() << "no error";
    } catch (const lib::VersionNotFound& error) {
        EXPECT_STREQ(error.what(), "Version no-such-runtime was not found");
    }
    // Listed for the platform with no build: nothing to do.
    lib::install_jvm_runtime("minecraft-java-exe", game, log.callbacks());
    // A name the list carries for this platform without a build returns quietly. It creates not
    // even the game directory and reports no caller event.
    EXPECT_FALSE(fs::exists(game));
    EXPECT_TRUE(log.caller().empty());
}

TEST_F(RuntimeInstall, EmptyManifestAndWindowsRecords) {
    Json empty{{"files", Json::object()}};
    mirror.put(manifest_path(), empty.dump());
    install_test::CallbackLog log;
    lib::install_jvm_runtime("jre-legacy", game, log.callbacks());
    // With no files, the caller hears a single event, and both records are still written, the hash
    // record empty.
    EXPECT_EQ(log.caller(), std::vector<std::string>{"max -1"});
    EXPECT_TRUE(fs::exists(folder / ".version"));
    EXPECT_EQ(test_support::read_text(folder / "jre-legacy.sha1"), "");

    // Windows takes its own platform folder and CR LF line ends.
    Json one{{"files", {{"README", manifest["files"]["README"]}}}};
    mirror.put(manifest_path(), one.dump());
    platform::OsFacts windows;
    windows.system = "Windows";
    // These facts last to the end of the test, so the install below writes under windows-x64.
    const platform::ScopedOsFacts scoped(windows);
    lib::install_jvm_runtime("jre-legacy", game);
    const std::string record =
        test_support::read_text(game / "runtime/jre-legacy/windows-x64/jre-legacy.sha1");
    EXPECT_TRUE(record.starts_with("README /#// ") && record.ends_with("\r\n")) << record;
}

TEST_F(RuntimeInstall, AHostileManifestCannotWriteOutsideTheRuntime) {
    const Json file = manifest["files"]["README"];
    const struct {
        const char* name;
        std::string key;
        Json entry;
    } cases[] = {
        {"key climbing out", "../../../../../escaped", file},
        {"absolute key", (dir / "escaped").string(), file},
        {"key with a control character", "bin/escaped\x1b[2J", file},
        {"link target climbing out", "bin/escaped",
         Json{{"type", "link"}, {"target", "../../escaped"}}},
        {"absolute link target", "bin/escaped", Json{{"type", "link"}, {"target", "/etc/passwd"}}},
        // Inside the game directory, but outside the runtime's own folder.
        {"link to a record", "escaped", Json{{"type", "link"}, {"target", "../jre-legacy.sha1"}}},
    };
    // Each case starts from an empty game folder and serves a valid README next to the hostile
    // entry. Success means the exception is thrown, neither record is written, and no path under
    // the whole temporary folder, not only under game, contains escaped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game);
        Json hostile{{"files", {{"README", file}, {c.key, c.entry}}}};
        mirror.put(manifest_path(), hostile.dump());
        EXPECT_THROW(lib::install_jvm_runtime("jre-legacy", game),
                     lib::FileOutsideMinecraftDirectory);
        EXPECT_FALSE(fs::exists(folder / ".version"));
        EXPECT_FALSE(fs::exists(folder / "jre-legacy.sha1"));
        for (const std::string& path : install_test::files_under(dir.path())) {
            EXPECT_EQ(path.find("escaped"), std::string::npos) << path;
        }
    }
    // A link that climbs but stays inside is fine, as the real runtimes have them.
    Json fine{{"files",
               {{"lib/amd64/server/libjsig.so", {{"type", "link"}, {"target", "../libjsig.so"}}}}}};
    // Resolved from base/lib/amd64/server, ../libjsig.so lands at base/lib/amd64/libjsig.so, still
    // inside base, so the install must succeed and create the link.
    mirror.put(manifest_path(), fine.dump());
    lib::install_jvm_runtime("jre-legacy", game);
    EXPECT_TRUE(fs::is_symlink(base / "lib/amd64/server/libjsig.so"));
}

// Each key and link target below stays inside on paper; the links make the paths lead out on
// disk. "a" is the runtime folder itself, so "a/a/a/a/a/up" sits in the runtime folder while its
// target climbs as if it sat five folders deeper: up to the temporary folder.
TEST_F(RuntimeInstall, LinksCannotLeadAWriteOutsideTheRuntime) {
    // Counting from base, the five .. steps pass linux, jre-legacy, runtime and game and end at
    // dir, which the equivalent check further down confirms.
    const Json up_chain{{"a", {{"type", "link"}, {"target", "."}}},
                        {"a/a/a/a/a/up", {{"type", "link"}, {"target", "../../../../.."}}}};
    Json file = manifest["files"]["README"];
    file["downloads"]["raw"]["size"] = 0;  // keeps the manifest's order with one worker
    const auto install = [&](const Json& files) {
        mirror.put(manifest_path(), Json{{"files", files}}.dump());
        lib::install_jvm_runtime("jre-legacy", game, {}, 1);
    };
    // symlink_status does not follow links, so a dangling link at dir/escaped still counts as
    // escaped; exists on the followed path would miss it.
    const auto escaped = [&] { return fs::exists(fs::symlink_status(dir / "escaped")); };

    Json chained = up_chain;
    // ordered_json keeps insertion order, so this file entry comes after both links and is written
    // through them.
    chained["a/a/a/a/a/up/escaped"] = file;
    EXPECT_THROW(install(chained), lib::FileOutsideMinecraftDirectory);
    EXPECT_FALSE(escaped());
    EXPECT_FALSE(fs::exists(folder / ".version"));
    // The link that leads out does not stay behind.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(base / "up")));

    // Such a link left by an older program, met by a later installation.
    const struct {
        const char* name;
        Json entry;
    } cases[] = {
        {"file", file},
        {"directory", {{"type", "directory"}}},
        {"link", {{"type", "link"}, {"target", "."}}},
    };
    // Each case rebuilds base with a ready-made up link and asserts it really reaches dir. It then
    // expects a file, a directory or a link named through that link to be refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game);
        fs::create_directories(base);
        fs::create_directory_symlink("../../../../..", base / "up");
        ASSERT_TRUE(fs::equivalent(base / "up", dir.path()));
        EXPECT_THROW(install(Json{{"up/escaped", c.entry}}), lib::FileOutsideMinecraftDirectory);
        EXPECT_FALSE(escaped());
    }

    // A link outside that an entry names through such a link is not the installer's to remove.
    fs::remove_all(game);
    fs::create_directories(base);
    fs::create_directory_symlink("../../../../..", base / "up");
    fs::create_symlink("/", dir / "escaped");
    EXPECT_THROW(install(Json{{"up/escaped", {{"type", "link"}, {"target", "."}}}}),
                 lib::FileOutsideMinecraftDirectory);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "escaped")));
    fs::remove(dir / "escaped");
}

}  // namespace
