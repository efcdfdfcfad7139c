// Modpack archives: the real 128MB Pack (its index and override tree from the fixtures), zipped at
// test time with a client-overrides tree added, its files served by a loopback server.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"
#include "fakes/vendor_mirror.hpp"
#include "fakes/zip_archive.hpp"
#include "install_test_support.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/mrpack.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/digest.hpp"
#include "support/json.hpp"
#include "support/stream_check.hpp"
#include "test_paths.hpp"

namespace rarurarez_idoredur_uri {
namespace {

namespace fs = std::filesystem;
using install_test::CallbackLog;
using install_test::files_under;
using test_support::read_text;
using test_support::TempDir;

// The fixture folder holds modrinth.index.json and an overrides tree. Both are read afresh by each
// Modpack.
const fs::path kPackFixture = test_support::fixture("modpack/128mbpack");

// Gives the last path component, which is what the expected "status Download" lines name.
std::string file_name_of(const std::string& path) {
    return fs::path(path).filename().string();
}

// The pack with its files served from loopback: each file's body is "content of <path>", its
// address and SHA-1 rewritten to match.
class Modpack {
  public:
    // Every index entry is served from loopback. Override files become members whose names are
    // relative to the fixture root, so they start with "overrides/". generic_string keeps forward
    // slashes on every system.
    Modpack() : index_(support::read_json_file(kPackFixture / "modrinth.index.json")) {
        for (Json& file : index_["files"]) {
            serve(file, "content of " + file["path"].get<std::string>());
        }
        for (const auto& entry : fs::recursive_directory_iterator(kPackFixture / "overrides")) {
            if (entry.is_regular_file()) {
                members_.push_back({entry.path().lexically_relative(kPackFixture).generic_string(),
                                    read_text(entry.path())});
            }
        }
        // The client tree replaces one of the shared files and adds one of its own; a folder
        // entry and an empty file make nothing.
        members_.push_back({"client-overrides/options.txt", "client options\n"});
        members_.push_back({"client-overrides/config/client-only.txt", "client only\n"});
        // A folder entry with no content. The expected extract statuses skip members with empty
        // content, so this adds no line.
        members_.push_back({"client-overrides/config/", ""});
        // An empty file in the shared tree. The install test expects no empty.txt to be written.
        members_.push_back({"overrides/config/empty.txt", ""});
    }

    // Serves `body` for the file entry (at an address of its own) and points the entry at it.
    void serve(Json& file, const std::string& body) {
        // The counter gives every call a new route. Serving an entry again, as the size test does,
        // never collides with its first route.
        const std::string route = "/files/" + std::to_string(served_++);
        // The body is captured by value because the handler is called long after serve returns.
        server_.get(route, [body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/java-archive");
        });
        // The downloads list is replaced by one loopback address, and the SHA-1 and size are
        // recomputed from the body. The entry stays valid unless a test edits these fields
        // afterwards.
        file["downloads"] = Json::array({server_.url(route)});
        file["hashes"]["sha1"] = support::sha1_hex(body);
        file["fileSize"] = body.size();
    }

    Json& index() { return index_; }
    Json& file(std::size_t i) { return index_["files"][i]; }
    std::vector<fakes::ZipEntry>& members() { return members_; }
    fakes::HttpServer& server() { return server_; }

    // The index is dumped at the moment of writing, so edits made through index() or file() before
    // a write are included. Members follow in their vector order, which is why a later member
    // overrides an earlier one of the same name.
    fs::path write(const fs::path& path) const {
        std::vector<fakes::ZipEntry> entries{{"modrinth.index.json", index_.dump(2)}};
        entries.insert(entries.end(), members_.begin(), members_.end());
        fakes::write_zip(path, entries);
        return path;
    }

  private:
    fakes::HttpServer server_;
    Json index_;
    std::vector<fakes::ZipEntry> members_;
    int served_ = 0;
};

// Leaves out the game and loader install so the tests need no game download.
MrpackInstallOptions skip_dependencies() {
    return MrpackInstallOptions().set_skipDependenciesInstall(true);
}

// Entries 1 and 4 are marked optional for the client, and the expected optional list holds their
// paths in index order. Entry 5 loses its env and is not listed.
TEST(Mrpack, InformationListsTheOptionalClientFiles) {
    TempDir dir;
    Modpack pack;
    pack.file(1)["env"]["client"] = "optional";
    pack.file(4)["env"]["client"] = "optional";
    pack.file(5).erase("env");  // no env: always installed, never listed as optional
    const MrpackInformation information = get_mrpack_information(pack.write(dir / "p.mrpack"));
    EXPECT_EQ(information, (MrpackInformation{"The 128MB Pack",
                                              "",
                                              "0.0.1a",
                                              1,
                                              "1.20.2",
                                              {"mods/architectury-10.0.16-fabric.jar",
                                               "mods/ferritecore-6.0.1-fabric.jar"}}));

    // The information is read from the archive each time, so a rewrite with a new summary is seen.
    pack.index()["summary"] = "Tiny";
    EXPECT_EQ(get_mrpack_information(pack.write(dir / "p.mrpack")).summary, "Tiny");
}

TEST(Mrpack, FilterTakesRequiredUnmarkedAndChosenOptionalFiles) {
    // Gives the entry an env only when a client value is passed. Its server side is always
    // "required".
    const auto file = [](const char* path, std::optional<const char*> client) {
        Json json{{"path", path}};
        if (client) {
            json["env"] = {{"client", *client}, {"server", "required"}};
        }
        return MrpackFile(json);
    };
    const std::vector<MrpackFile> files{
        file("mods/required.jar", "required"),       file("mods/no-env.jar", std::nullopt),
        file("mods/server-only.jar", "unsupported"), file("mods/optional.jar", "optional"),
        file("mods/Optional.jar", "optional"),       file("mods/other.jar", "anything else"),
    };
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> chosen;
        std::vector<std::string> expected;
    };
    // A chosen path must match the index text exactly, so backslashes or different case match
    // nothing. Choosing an unsupported file does not add it. Results follow index order, not the
    // order chosen, and "anything else" is never taken.
    const Case cases[] = {
        {"no options", std::nullopt, {"mods/required.jar", "mods/no-env.jar"}},
        {"one optional chosen",
         std::vector<std::string>{"mods/optional.jar"},
         {"mods/required.jar", "mods/no-env.jar", "mods/optional.jar"}},
        {"exact text only",
         std::vector<std::string>{"mods\\optional.jar", "MODS/optional.jar",
                                  "mods/server-only.jar"},
         {"mods/required.jar", "mods/no-env.jar"}},
        {"both optionals, index order",
         std::vector<std::string>{"mods/Optional.jar", "mods/optional.jar"},
         {"mods/required.jar", "mods/no-env.jar", "mods/optional.jar", "mods/Optional.jar"}},
    };
    for (const Case& c : cases) {
        MrpackInstallOptions options;
        if (c.chosen) {
            options.set_optionalFiles(*c.chosen);
        }
        std::vector<std::string> selected;
        for (const MrpackFile& f : _filter_mrpack_files(files, options)) {
            selected.push_back(*f.path());
        }
        EXPECT_EQ(selected, c.expected) << c.name;
    }
}

TEST(Mrpack, InstallsFilesThenOverridesWithProgress) {
    TempDir dir;
    Modpack pack;
    // Entry 2 is dropped from the client install. The expected "max 7" is the count of downloads
    // left after that.
    pack.file(2)["env"]["client"] = "unsupported";
    const fs::path archive = pack.write(dir / "p.mrpack");
    CallbackLog log;
    install_mrpack(archive, dir / "game", dir / "pack", log.callbacks(), skip_dependencies());

    // The expected sequence is built from the index and the members. It is one status and one
    // progress step per client-required file, counting from 1, then one extract status for each
    // non-empty member in archive order.
    std::vector<std::string> expected{"status Download mrpack files", "max 7"};
    int count = 0;
    for (const Json& file : pack.index()["files"]) {
        const std::string path = file["path"];
        if (file["env"]["client"] == "required") {
            expected.push_back("status Download " + file_name_of(path));
            expected.push_back("progress " + std::to_string(++count));
            EXPECT_EQ(read_text(dir / "pack" / path), "content of " + path);
        }
    }
    expected.push_back("status Extract overrides");
    for (const fakes::ZipEntry& member : pack.members()) {
        if (!member.content.empty()) {
            expected.push_back("status Extract " + member.name);
        }
    }
    EXPECT_EQ(log.caller(), expected);
    // All statuses go to the caller's callbacks and none to the worker.
    EXPECT_TRUE(log.worker_statuses().empty());

    // This is entry 2's path, marked unsupported above, so it is never written.
    EXPECT_FALSE(fs::exists(dir / "pack" / "mods/fabric-1.20.2-optionsprofiles-v1.1.jar"));
    EXPECT_EQ(read_text(dir / "pack/options.txt"), "client options\n");  // the later member
    EXPECT_EQ(read_text(dir / "pack/config/client-only.txt"), "client only\n");
    EXPECT_EQ(read_text(dir / "pack/config/sodium-options.json"),
              read_text(kPackFixture / "overrides/config/sodium-options.json"));
    // Empty members write no file, and the index itself is not extracted.
    EXPECT_FALSE(fs::exists(dir / "pack/config/empty.txt"));
    EXPECT_FALSE(fs::exists(dir / "pack/modrinth.index.json"));
    EXPECT_FALSE(fs::exists(dir / "game"));  // nothing installed there

    // Again: files whose SHA-1 matches are not fetched again; overrides are rewritten.
    const std::size_t requests = pack.server().request_count();
    install_mrpack(archive, dir / "game", dir / "pack", {}, skip_dependencies());
    EXPECT_EQ(pack.server().request_count(), requests);
}

TEST(Mrpack, WithoutAModpackFolderTheGameDirectoryReceivesThePack) {
    TempDir dir;
    Modpack pack;
    // With no modpack folder given, the pack files and overrides go into the game directory.
    install_mrpack(pack.write(dir / "p.mrpack"), dir / "game", std::nullopt, {},
                   skip_dependencies());
    EXPECT_TRUE(fs::is_regular_file(dir / "game/mods/sodium-fabric-mc1.20.2-0.5.3.jar"));
    EXPECT_TRUE(fs::is_regular_file(dir / "game/options.txt"));
}

// Hostile file paths, override members and dependencies: every name the pack gives is checked
// before anything is fetched or written, so a refused pack leaves nothing behind (not even the
// files before the hostile entry), and nothing lands outside the modpack folder.
TEST(Mrpack, PathsThatLeaveThePackFolderAreRefused) {
    // Were a hostile dependency let through, the game would come from here.
    fakes::VendorMirror mirror(fakes::MirrorOptions::without_runtime({"1.20.1"}));
    // The settings point at this mirror. The empty-requests check below proves that no refused
    // dependency started a game install.
    ScopedServiceSettings settings(mirror.settings());
    struct Case {
        const char* name;
        std::optional<std::string> file_path;   // replaces the last file's path
        std::optional<fakes::ZipEntry> member;  // added to the archive
        std::optional<std::string> lands_at;    // accepted: where inside the pack folder
        std::optional<Json> dependencies;       // installed with the pack, else skipped
    };
    // Builds dependencies with a valid game version and one loader given the version under test.
    const auto with_minecraft = [](const char* key, const char* version) {
        return Json{{"minecraft", "1.20.1"}, {key, version}};
    };
    // Only the file path that wanders but stays inside is accepted, and it lands at its normalised
    // place. A member that climbs back inside is still refused.
    const Case cases[] = {
        {"file climbing out", "../outside.jar", {}, {}, {}},
        {"file into a sibling with a similar name", "../pack2/x.jar", {}, {}, {}},
        {"absolute file path", "/tmp/absolute.jar", {}, {}, {}},
        {"file with a drive prefix", "C:evil.jar", {}, {}, {}},
        {"file wandering but staying inside", "mods/../config/x.cfg", {}, "config/x.cfg", {}},
        {"file name with a control character", "mods/evil\x1b[2J.jar", {}, {}, {}},
        {"member name with a control character",
         {},
         fakes::ZipEntry{"overrides/evil\r.txt", "x"},
         {},
         {}},
        {"member climbing out", {}, fakes::ZipEntry{"overrides/../evil.txt", "x"}, {}, {}},
        {"client member climbing out",
         {},
         fakes::ZipEntry{"client-overrides/config/../../../evil.txt", "x"},
         {},
         {}},
        {"member climbing back inside", {}, fakes::ZipEntry{"overrides/a/../b.txt", "x"}, {}, {}},
        {"absolute member", {}, fakes::ZipEntry{"overrides//tmp/evil.txt", "x"}, {}, {}},
        {"member with a drive prefix", {}, fakes::ZipEntry{"overrides/C:/evil.txt", "x"}, {}, {}},
        {"member stored as a link",
         {},
         fakes::ZipEntry{"overrides/mods/linked.jar", "/etc/passwd", true},
         {},
         {}},
        {"Fabric version climbing out",
         {},
         {},
         {},
         with_minecraft("fabric-loader", "0.16.9/../..")},
        {"Quilt version with a control character",
         {},
         {},
         {},
         with_minecraft("quilt-loader", "0.26.0\x1b[2J")},
        {"Forge version that is a parent folder", {}, {}, {}, with_minecraft("forge", "..")},
        {"NeoForge version with a separator", {}, {}, {}, with_minecraft("neoforge", "20.1/5")},
        {"game version climbing out",
         {},
         {},
         {},
         Json{{"minecraft", "../1.20.1"}, {"fabric-loader", "0.16.9"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Modpack pack;
        // The hostile path goes on the last file. Leaving nothing behind then shows that every
        // name is checked before the first download.
        Json& last = pack.index()["files"].back();
        // The body was built from the original path, so it is captured before the path is
        // replaced.
        const std::string served_as = "content of " + last["path"].get<std::string>();
        if (c.file_path) {
            last["path"] = *c.file_path;
        }
        if (c.member) {
            pack.members().push_back(*c.member);
        }
        if (c.dependencies) {
            pack.index()["dependencies"] = *c.dependencies;
        }
        const fs::path archive = pack.write(dir / "p.mrpack");
        // Dependencies are installed only in the dependency cases, so their bad versions reach the
        // checks.
        const MrpackInstallOptions options =
            c.dependencies ? MrpackInstallOptions() : skip_dependencies();
        if (c.lands_at) {
            install_mrpack(archive, dir / "game", dir / "pack", {}, options);
            EXPECT_EQ(read_text(dir / "pack" / *c.lands_at), served_as);
            continue;
        }
        // This snapshot includes the archive just written. The install must add nothing to it.
        const auto before = files_under(dir.path());
        mirror.clear_requests();
        try {
            install_mrpack(archive, dir / "game", dir / "pack", {}, options);
            ADD_FAILURE() << "no error";
        } catch (const FileOutsideMinecraftDirectory& error) {
            EXPECT_FALSE(c.dependencies.has_value()) << error.what();
        } catch (const InvalidValueError& error) {
            EXPECT_TRUE(c.dependencies.has_value()) << error.what();
        }
        EXPECT_EQ(files_under(dir.path()), before);
        // No download started from the pack's server either.
        EXPECT_EQ(pack.server().request_count(), 0U);
        EXPECT_TRUE(mirror.requests().empty());
    }
}

// The error text must name the file's path and the reason: "404" when the server refuses, or the
// address when nothing listens on loopback port 1.
TEST(Mrpack, AFailedDownloadIsAnErrorNamingTheFile) {
    const struct {
        const char* name;
        bool refused;  // else the address cannot be reached at all
        const char* reason;
    } cases[] = {{"refused", true, "404"}, {"unreachable", false, "127.0.0.1:1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Modpack pack;
        pack.file(2)["downloads"] = Json::array(
            {c.refused ? pack.server().url("/missing.jar") : "http://127.0.0.1:1/missing.jar"});
        try {
            install_mrpack(pack.write(dir / "p.mrpack"), dir / "game", dir / "pack", {},
                           skip_dependencies());
            FAIL() << "no error";
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find("mods/fabric-1.20.2-optionsprofiles-v1.1.jar"),
                      std::string::npos)
                << error.what();
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
        // The architectury jar is written, but not the failing file, the fabric-api jar or
        // options.txt. Downloads stop at the failure and overrides are never extracted.
        EXPECT_TRUE(fs::is_regular_file(dir / "pack/mods/architectury-10.0.16-fabric.jar"));
        EXPECT_FALSE(fs::exists(dir / "pack/mods/fabric-1.20.2-optionsprofiles-v1.1.jar"));
        EXPECT_FALSE(fs::exists(dir / "pack/mods/fabric-api-0.90.7+1.20.2.jar"));
        EXPECT_FALSE(fs::exists(dir / "pack/options.txt"));
    }
}

// A body longer than the index's fileSize is cut off there; no file and no temporary file stay.
TEST(Mrpack, AFileLongerThanItsDeclaredSizeIsCutOff) {
    const struct {
        const char* name;
        bool endless;  // else one byte too many, with the SHA-1 of what is sent
    } cases[] = {{"endless body", true}, {"one byte too many", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Modpack pack;
        Json& file = pack.file(0);
        if (c.endless) {
            // The route never ends its body, and the index allows 1 << 20 = 1048576 bytes.
            pack.server().get("/endless.jar", fakes::endless_body(pack.server()));
            file["downloads"] = Json::array({pack.server().url("/endless.jar")});
            file["fileSize"] = 1 << 20;
        } else {
            // The one-byte body keeps a matching SHA-1. Only the declared size of 0 is exceeded.
            pack.serve(file, "x");
            file["fileSize"] = 0;
        }
        EXPECT_THROW(install_mrpack(pack.write(dir / "p.mrpack"), dir / "game", dir / "pack", {},
                                    skip_dependencies()),
                     support::SizeLimitExceeded);
        // The pack folder is left empty, with no partial or temporary file.
        EXPECT_EQ(files_under(dir / "pack"), std::set<std::string>{});
    }
}

TEST(Mrpack, AWrongFileIsAChecksumError) {
    TempDir dir;
    Modpack pack;
    // With the recorded SHA-1 replaced, the download is expected to fail as InvalidChecksum.
    pack.file(0)["hashes"]["sha1"] = std::string(40, '0');
    EXPECT_THROW(install_mrpack(pack.write(dir / "p.mrpack"), dir / "game", dir / "pack", {},
                                skip_dependencies()),
                 InvalidChecksum);
}

TEST(Mrpack, DependenciesFollowThePackFiles) {
    TempDir dir;
    fakes::VendorMirror mirror(fakes::MirrorOptions::without_runtime({"1.20.1"}));
    ScopedServiceSettings settings(mirror.settings());
    Modpack pack;
    pack.index()["dependencies"] = {{"minecraft", "1.20.1"}};
    CallbackLog log;
    // No options are passed, so the dependencies are installed.
    install_mrpack(pack.write(dir / "p.mrpack"), dir / "game", dir / "pack", log.callbacks());

    const std::vector<std::string> events = log.caller();
    const auto installing =
        std::find(events.begin(), events.end(), "status Installing Minecraft 1.20.1");
    ASSERT_NE(installing, events.end());
    // The game install starts only after the last non-empty member has been extracted.
    EXPECT_EQ(*(installing - 1), "status Extract client-overrides/config/client-only.txt");
    EXPECT_EQ(events.back(), "status Installation complete");
    EXPECT_TRUE(fs::is_regular_file(dir / "game/versions/1.20.1/1.20.1.jar"));
    EXPECT_TRUE(fs::is_regular_file(dir / "pack/mods/sodium-fabric-mc1.20.2-0.5.3.jar"));
    // The game folder gets the game itself but none of the pack files.
    EXPECT_FALSE(fs::exists(dir / "game/mods"));
}

TEST(Mrpack, LaunchVersionOfTheFirstLoaderNamed) {
    TempDir dir;
    Modpack pack;
    struct Case {
        Json dependencies;
        std::string expected;
    };
    // A forge entry is chosen over fabric-loader, and neoforge over quilt-loader. The formats
    // differ: "<game>-forge-<v>", "neoforge-<v>", "fabric-loader-<v>-<game>" and
    // "quilt-loader-<v>-<game>". Only the game version gives the game version itself.
    const Case cases[] = {
        {{{"minecraft", "1.20.1"}}, "1.20.1"},
        {{{"minecraft", "1.20.1"}, {"fabric-loader", "0.16.9"}, {"forge", "47.2.0"}},
         "1.20.1-forge-47.2.0"},
        {{{"minecraft", "1.21.1"}, {"neoforge", "21.1.248"}, {"quilt-loader", "0.27.0"}},
         "neoforge-21.1.248"},
        {{{"minecraft", "1.20.2"}, {"fabric-loader", "0.14.24"}}, "fabric-loader-0.14.24-1.20.2"},
        {{{"minecraft", "1.19"}, {"quilt-loader", "0.17.0"}}, "quilt-loader-0.17.0-1.19"},
    };
    for (const Case& c : cases) {
        pack.index()["dependencies"] = c.dependencies;
        // The same archive path is rewritten for each case.
        EXPECT_EQ(get_mrpack_launch_version(pack.write(dir / "p.mrpack")), c.expected);
    }
}

}  // namespace
}  // namespace rarurarez_idoredur_uri
