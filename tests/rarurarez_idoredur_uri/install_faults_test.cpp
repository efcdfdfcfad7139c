// Installations that meet a failing server or hostile documents.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "fakes/vendor_mirror.hpp"
#include "fakes/zip_archive.hpp"
#include "install_test_support.hpp"
#include "rarurarez_idoredur_uri/command.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/install.hpp"
#include "rarurarez_idoredur_uri/mrpack.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "rarurarez_idoredur_uri/utils.hpp"
#include "support/digest.hpp"
#include "support/http.hpp"
#include "support/stream_check.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
namespace lib = rarurarez_idoredur_uri;
using Json = nlohmann::ordered_json;
using Kind = fakes::MirrorFault::Kind;

// Neither the target nor a temporary file of it is left in its folder.
void expect_nothing_left(const fs::path& target) {
    // The target itself must be absent; streaming the path makes a failure show which file was
    // checked.
    EXPECT_FALSE(fs::exists(target)) << target;
    // Skipped when the folder was never made, since iterating a directory that does not exist
    // throws.
    if (fs::exists(target.parent_path())) {
        // Any entry whose name starts with a dot, the target's name and another dot counts as left
        // behind. For a target "1.21.1.jar" that is any name beginning ".1.21.1.jar.".
        const std::string temporary = "." + target.filename().string() + ".";
        for (const auto& entry : fs::directory_iterator(target.parent_path())) {
            EXPECT_FALSE(entry.path().filename().string().starts_with(temporary)) << entry.path();
        }
    }
}

// Each test gets its own fake mirror serving version 1.21.1, service settings aimed at it, and a
// fresh temporary directory. Members start in declaration order, so the mirror exists before the
// settings and the document are read from it.
class InstallFaults : public ::testing::Test {
  public:
    fakes::VendorMirror mirror{fakes::MirrorOptions::for_tests({"1.21.1"})};
    // Begins from default settings with a shorter read timeout, then passes them through the
    // mirror so requests reach the fake server. The scoped object keeps them in force until the
    // fixture is destroyed.
    lib::ScopedServiceSettings settings{mirror.settings([] {
        lib::ServiceSettings base;
        base.read_timeout =
            std::chrono::seconds(6);  // ends a stalled answer, outlasts a loaded machine
        return base;
    }())};
    test_support::TempDir dir;
    // The game folder sits one level below the temporary directory, so tests can wipe it while the
    // directory and anything written beside it stay visible.
    const fs::path game = dir / "game";
    // The version JSON the mirror serves; the helpers below read addresses and digests from it.
    const Json document = mirror.version_document("1.21.1");

    // The path under the game directory and the mirror address of each kind of file.
    std::pair<std::string, std::string> jar() const {
        // The client jar is stored as versions/<id>/<id>.jar, and its address comes from
        // downloads.client.url.
        return {"versions/1.21.1/1.21.1.jar", document["downloads"]["client"]["url"]};
    }
    std::pair<std::string, std::string> library() const {
        // The helpers and tests rely on library entry 1 having a downloads.artifact block.
        const Json& artifact = document["libraries"][1]["downloads"]["artifact"];
        return {"libraries/" + artifact["path"].get<std::string>(), artifact["url"]};
    }
    std::pair<std::string, std::string> asset() const {
        // Takes the first object of the asset index. Objects live under the first two characters
        // of their hash, so a hash beginning "ab" maps to assets/objects/ab/<hash> locally and to
        // /assets/ab/<hash> on the mirror.
        const std::string hash = mirror.asset_index("1.21.1")["objects"].begin().value()["hash"];
        return {"assets/objects/" + hash.substr(0, 2) + "/" + hash,
                mirror.url("/assets/" + hash.substr(0, 2) + "/" + hash)};
    }
    std::pair<std::string, std::string> logging() const {
        // The logging configuration is saved under its own id.
        const Json& file = document["logging"]["client"]["file"];
        return {"assets/log_configs/" + file["id"].get<std::string>(), file["url"]};
    }
    std::pair<std::string, std::string> runtime_file() const {
        // Looks up the entry for bin/java in the runtime manifest.
        const Json entry = mirror.runtime_manifest()["files"]["bin/java"];
        // The compressed form is the one fetched.
        return {"runtime/java-runtime-delta/linux/java-runtime-delta/bin/java",
                entry["downloads"]["lzma"]["url"]};
    }
    std::pair<std::string, std::string> raw_runtime_file() const {
        const Json manifest = mirror.runtime_manifest();
        // Returns the first regular file, in manifest order, that offers only a raw download, so
        // that the unpacked download path can be faulted too.
        for (const auto& [key, entry] : manifest["files"].items()) {
            if (entry["type"] == "file" && !entry["downloads"].contains("lzma")) {
                return {"runtime/java-runtime-delta/linux/java-runtime-delta/" + key,
                        entry["downloads"]["raw"]["url"]};
            }
        }
        // Thrown when the fake runtime has no such file, so a test using this helper fails instead
        // of faulting nothing.
        throw std::logic_error("the runtime has no file without a packed form");
    }
};

// Each row faults one file's address and attempts a full installation. The exception type shows
// which failure path was taken, and the file must not be left behind.
TEST_F(InstallFaults, AFailingServerIsAnErrorAndLeavesNoFileBehind) {
    // The exception family each fault should produce: an HTTP status, a digest mismatch, or a
    // broken connection.
    enum class Expect { Status, Checksum, Transport };
    const struct {
        const char* name;
        // A pointer to one of the fixture's const helpers, so each row picks which file to fault.
        std::pair<std::string, std::string> (InstallFaults::*file)() const;
        fakes::MirrorFault fault;
        Expect expect;
    } cases[] = {
        {"client jar 404", &InstallFaults::jar, fakes::MirrorFault::not_found(), Expect::Status},
        {"asset 500", &InstallFaults::asset, fakes::MirrorFault::server_error(), Expect::Status},
        {"logging 404", &InstallFaults::logging, fakes::MirrorFault::not_found(), Expect::Status},
        {"library wrong body", &InstallFaults::library, fakes::MirrorFault::wrong_body(),
         Expect::Checksum},
        {"jar wrong body", &InstallFaults::jar, fakes::MirrorFault::wrong_body(), Expect::Checksum},
        {"library reset", &InstallFaults::library, fakes::MirrorFault::reset_after(10),
         Expect::Transport},
        {"runtime file 404", &InstallFaults::runtime_file, fakes::MirrorFault::not_found(),
         Expect::Status},
        {"runtime file reset", &InstallFaults::runtime_file, fakes::MirrorFault::reset_after(10),
         Expect::Transport},
        {"jar stall", &InstallFaults::jar, fakes::MirrorFault::stall(10, std::nullopt),
         Expect::Transport},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts from an empty game folder, so files fetched by an earlier row cannot
        // let the installation skip the faulted one.
        fs::remove_all(game);
        const auto [relative, url] = (this->*c.file)();
        // Only one fault is active at a time, so the previous row's fault is removed first.
        mirror.clear_faults();
        mirror.inject(url, c.fault);
        try {
            // The call must throw. If it returns, a failure is recorded and the loop still runs
            // the remaining rows.
            lib::install_minecraft_version("1.21.1", game);
            ADD_FAILURE() << "no error";
        } catch (const support::http::StatusError& error) {
            EXPECT_EQ(c.expect, Expect::Status) << error.what();
            // The status error must carry the exact faulted address and name both the code and the
            // address in its message.
            EXPECT_EQ(error.url(), url);
            // Only not_found and server_error rows expect a status, so any kind other than
            // NotFound must show 500.
            const std::string status = c.fault.kind == Kind::NotFound ? "404" : "500";
            EXPECT_NE(std::string(error.what()).find(status), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(url), std::string::npos) << error.what();
        } catch (const lib::InvalidChecksum& error) {
            // A wrong body passes at the HTTP level and is caught only by comparing its digest
            // with the document's.
            EXPECT_EQ(c.expect, Expect::Checksum) << error.what();
        } catch (const support::http::TransportError& error) {
            // Both a reset and a stall count as transport errors. The stall depends on the
            // fixture's six-second read timeout to end the request.
            EXPECT_EQ(c.expect, Expect::Transport) << error.what();
        }
        // Whatever the failure, neither the final file nor a temporary sibling of it may remain.
        expect_nothing_left(game / relative);
        // A runtime with a missing file gets no records.
        EXPECT_FALSE(fs::exists(game / "runtime/java-runtime-delta/linux/.version"));
    }
    // Once the server answers again, the same call completes the installation.
    mirror.clear_faults();
    // Installs over the folder the last row left partly filled, and must now complete.
    lib::install_minecraft_version("1.21.1", game);
    // Checks that the jar is whole by comparing its SHA-1 with the document's digest.
    EXPECT_EQ(support::sha1_file(game / jar().first), document["downloads"]["client"]["sha1"]);
}

// Each case gives the installer a value that climbs out of its folder or holds control characters.
// It expects a lib::Error, and no file whose path contains "escaped" may appear anywhere in the
// temporary directory.
TEST_F(InstallFaults, DocumentPathsStayWhereTheyBelong) {
    Json library = document["libraries"][1];
    // Both the colon-separated name parts and the explicit artifact path try to climb two levels.
    library["name"] = "evil:..:..";
    library["downloads"]["artifact"]["path"] = "../../escaped.jar";
    // A copy under its own id, so it can be written locally and installed as "logs" with only the
    // logging file id made hostile.
    Json logging_document = document;
    logging_document["id"] = "logs";
    logging_document["logging"]["client"]["file"]["id"] = "../../escaped.xml";
    logging_document.erase("javaVersion");
    Json id_document = document;
    // The file is stored at a safe path (versions/ids/ids.json), but the id inside it climbs out.
    id_document["id"] = "../escaped";
    // Names that stay inside but hold control characters.
    Json control_name = document["libraries"][1];
    control_name["name"] = "org.escaped:lib\x1b[2J:1.0";
    Json control_path = document["libraries"][1];
    control_path["downloads"]["artifact"]["path"] = "org/escaped\n.jar";
    Json control_natives = document["libraries"][1];
    // The classifier holding a control character is also the key of the classifiers map, which
    // points at the real artifact, so the entry is otherwise complete.
    control_natives["natives"] = {{"linux", "natives-escaped\x07"}};
    control_natives["downloads"]["classifiers"] = {
        {"natives-escaped\x07", control_natives["downloads"]["artifact"]}};
    // Builds one runner per entry. The entry is copied into the runner, and the member game is
    // bound by reference through an init-capture.
    const auto install_library = [&](const Json& entry) {
        return [&game = game, entry] {
            lib::install_libraries("x", {lib::ClientJsonLibrary(entry)}, game, {});
        };
    };

    const struct {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"version id", [&] { lib::install_minecraft_version("../escaped", game); }},
        {"document id",
         [&] {
             test_support::write_text(game / "versions/ids/ids.json", id_document.dump());
             lib::install_minecraft_version("ids", game);
         }},
        {"logging file id",
         [&] {
             test_support::write_text(game / "versions/logs/logs.json", logging_document.dump());
             lib::install_minecraft_version("logs", game);
         }},
        {"library name and path",
         [&] { lib::install_libraries("x", {lib::ClientJsonLibrary(library)}, game, {}); }},
        {"library name with a control character", install_library(control_name)},
        {"library path with a control character", install_library(control_path)},
        {"natives classifier with a control character", install_library(control_natives)},
        {"asset index id",
         [&] {
             Json assets = document;
             assets["assets"] = "../../escaped";
             // The asset index id, which names the index file on disk, climbs out.
             lib::install_assets(lib::ClientJson(assets), game, {});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game);
        // Created empty each time, so every call finds an existing game folder.
        fs::create_directories(game);
        // Any subclass of lib::Error passes.
        EXPECT_THROW(c.run(), lib::Error);
        // Lists the whole temporary directory, one level above game, so a file that climbed out of
        // game is still caught by the substring check.
        for (const std::string& file : install_test::files_under(dir.path())) {
            EXPECT_EQ(file.find("escaped"), std::string::npos) << file;
        }
        EXPECT_FALSE(fs::exists(game / "libraries/escaped.jar"));
    }
}

TEST_F(InstallFaults, AHostileAssetIndexCannotWriteOutsideItsFolder) {
    // The hash's leading ".." parts would climb out of assets/objects if joined into a path.
    const std::string hostile_hash = "../../../../escaped0000000000000000000000";
    const Json index{{"objects", {{"a", {{"hash", hostile_hash}, {"size", 1}}}}}};
    const std::string body = index.dump();
    Json data = document;
    // The hostile index is served with its real SHA-1, so the download and digest check pass and
    // only path checking can stop the object.
    data["assetIndex"]["url"] = mirror.put("/hostile/index.json", body);
    data["assetIndex"]["sha1"] = support::sha1_hex(body);
    try {
        lib::install_assets(lib::ClientJson(data), game, {});
        FAIL() << "no error";
    } catch (const lib::InvalidValueError& error) {
        // The error must quote the offending hash.
        EXPECT_NE(std::string(error.what()).find(hostile_hash), std::string::npos);
    }
    // The stored index is the only file written; no object appeared, inside the folder or out.
    EXPECT_EQ(install_test::files_under(dir.path()),
              std::set<std::string>{"game/assets/indexes/17.json"});
}

// Documents and servers that each used to end in a write outside its place, a truncated or
// missing file taken for a good one, or an error that names the wrong thing.
TEST_F(InstallFaults, HostileDocumentsAndServersEndInAClearError) {
    // The original runtime list and manifest bodies are saved so that each row's changes can be
    // undone when it ends.
    const std::string list_url = mirror.settings().runtime_list_url();
    const std::string manifest_url =
        mirror.runtime_list()["linux"]["java-runtime-delta"][0]["manifest"]["url"];
    const std::string list_body = mirror.body(list_url).value();
    const std::string manifest_body = mirror.body(manifest_url).value();
    const fs::path base = game / "runtime/java-runtime-delta/linux/java-runtime-delta";
    // Writes a version document to versions/<id>/<id>.json, so the installer finds it locally, and
    // returns its id.
    const auto local = [&](const Json& document) {
        const std::string id = document["id"];
        test_support::write_text(game / "versions" / id / (id + ".json"), document.dump());
        return id;
    };
    const Json java{{"component", "java-runtime-delta"}, {"majorVersion", 21}};
    const std::string loader_jar =
        mirror.url("/maven/net/fabricmc/fabric-loader/0.16.0/fabric-loader-0.16.0.jar");
    // Builds a predicate that accepts only a StatusError with this exact address and status whose
    // message also names the address.
    const auto status_error = [](const std::string& url, long status) {
        return [url, status](const std::exception& error) {
            const auto* found = dynamic_cast<const support::http::StatusError*>(&error);
            return found != nullptr && found->url() == url && found->status() == status &&
                   std::string(error.what()).find(url) != std::string::npos;
        };
    };

    const struct {
        const char* name;
        std::function<std::string()> prepare;  // the version to install
        std::function<bool(const std::exception&)> expected;
        std::function<void()> after;
    } rows[] = {
        {"runtime name climbing out of runtime/",
         [&] {
             Json list = Json::parse(list_body);
             // The extra component copies the real entries, so the lookup succeeds and only its
             // name is hostile.
             list["linux"]["../escape2"] = list["linux"]["java-runtime-delta"];
             // put takes a path relative to the mirror's base, so the base prefix is cut off the
             // full address.
             mirror.put(list_url.substr(mirror.url().size()), list.dump());
             Json rt_java = java;
             rt_java["component"] = "../escape2";
             return local({{"id", "rt"}, {"libraries", Json::array()}, {"javaVersion", rt_java}});
         },
         [](const std::exception& error) {
             return dynamic_cast<const lib::InvalidValueError*>(&error) != nullptr &&
                    std::string(error.what()).find("../escape2") != std::string::npos;
         },
         [&] { EXPECT_FALSE(fs::exists(game / "escape2")); }},
        {"runtime links each inside, leading out as a chain",
         [&] {
             Json files = Json::object();
             // x points at ".", and each later link points at "<previous>/..". Each target looks
             // harmless as text, because "y/.." normalises to ".". Resolved through the links,
             // however, y reaches the runtime folder's parent, z its grandparent, and so on, so t
             // ends up above the temporary directory.
             std::string previous = ".";
             for (const std::string link : {"x", "y", "z", "w", "v", "u", "t"}) {
                 files[link] = {{"type", "link"}, {"target", previous}};
                 previous = link + "/..";
             }
             // The manifest is replaced by one holding only these links.
             mirror.put(manifest_url.substr(mirror.url().size()), Json{{"files", files}}.dump());
             return local({{"id", "links"}, {"libraries", Json::array()}, {"javaVersion", java}});
         },
         [](const std::exception& error) {
             return dynamic_cast<const lib::FileOutsideMinecraftDirectory*>(&error) != nullptr;
         },
         [&] {
             // Whatever order the links were made in, none stays that leads out.
             const fs::path inside = fs::canonical(base);
             // For every symlink under game, the resolved target must start with all the
             // components of the runtime folder. std::mismatch reaches inside.end() only when each
             // of its components matched.
             for (const auto& entry : fs::recursive_directory_iterator(game)) {
                 if (entry.is_symlink()) {
                     const fs::path leads_to = fs::weakly_canonical(entry.path());
                     const bool within = std::mismatch(inside.begin(), inside.end(),
                                                       leads_to.begin(), leads_to.end())
                                             .first == inside.end();
                     EXPECT_TRUE(within) << entry.path() << " -> " << leads_to;
                 }
             }
             // A runtime that was refused gets no version record.
             EXPECT_FALSE(fs::exists(game / "runtime/java-runtime-delta/linux/.version"));
         }},
        {"parent jar copy breaking off",
         [&] {
             // The parent document is written locally, and its jar is replaced by a link.
             local({{"id", "base"}, {"libraries", Json::array()}});
             // Reading it fails at once with an I/O error.
             fs::create_symlink("/proc/self/mem", game / "versions/base/base.jar");
             // Installing the child, which inherits from base, must not leave
             // versions/child/child.jar partly written.
             return local(
                 {{"id", "child"}, {"inheritsFrom", "base"}, {"libraries", Json::array()}});
         },
         [](const std::exception& error) {
             // The read failure surfaces as a std::filesystem error.
             return dynamic_cast<const fs::filesystem_error*>(&error) != nullptr;
         },
         [&] { expect_nothing_left(game / "versions/child/child.jar"); }},
        {"loader library 404",
         [&] {
             // The library gives only a Maven name and a repository address. Its jar address
             // follows the Maven layout: net.fabricmc:fabric-loader:0.16.0 becomes
             // net/fabricmc/fabric-loader/0.16.0/fabric-loader-0.16.0.jar under /maven/, which is
             // loader_jar.
             return local({{"id", "loader"},
                           {"libraries",
                            {{{"name", "net.fabricmc:fabric-loader:0.16.0"},
                              {"url", mirror.url("/maven/")}}}}});
         },
         status_error(loader_jar, 404),
         [&] {
             expect_nothing_left(game /
                                 "libraries/net/fabricmc/fabric-loader/0.16.0/"
                                 "fabric-loader-0.16.0.jar");
         }},
        {"runtime list answered with an error page",
         [&] {
             // The mirror answers the runtime list request with a 500.
             mirror.inject(list_url, fakes::MirrorFault::server_error());
             return local({{"id", "list"}, {"libraries", Json::array()}, {"javaVersion", java}});
         },
         status_error(list_url, 500), [] {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(game);
        // Runs after the wipe, so the row's local documents land in a fresh game folder.
        const std::string id = row.prepare();
        // Records the installer's callbacks, so the status messages can be checked after the
        // error.
        install_test::CallbackLog log;
        try {
            lib::install_minecraft_version(id, game, log.callbacks());
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            // Any std::exception is caught, and the row's predicate decides whether it is the
            // right one.
            EXPECT_TRUE(row.expected(error)) << error.what();
        }
        // A parent may complete; the version asked for does not.
        const auto statuses = log.caller();
        // The last status, if any, must not be the completion message.
        EXPECT_TRUE(statuses.empty() || statuses.back() != "status Installation complete");
        row.after();
        // Restores the mirror for the next row: faults are cleared, and the saved list and
        // manifest bodies are put back.
        mirror.clear_faults();
        mirror.put(list_url.substr(mirror.url().size()), list_body);
        mirror.put(manifest_url.substr(mirror.url().size()), manifest_body);
    }
}

// A library and its natives entry can name one file: workers fetching it at the same moment
// each write a whole file and never one another's.
TEST_F(InstallFaults, WorkersFetchingOneTargetAtOnceNeverCorruptIt) {
    // Uses the first library entry, whose artifact has a known path and digest.
    const auto [relative, url] = library();
    // Each answer pauses halfway, so all fetches are in flight together.
    mirror.inject(url, fakes::MirrorFault::stall(20, std::chrono::milliseconds(300)));
    // Eight copies of one library entry, so every worker targets the same file.
    const std::vector<lib::ClientJsonLibrary> same(
        8, lib::ClientJsonLibrary(document["libraries"][1]));
    lib::install_libraries("x", same, game, {}, 8);
    // The file must hold the whole body, not a mix of several writers' bytes.
    EXPECT_EQ(support::sha1_file(game / relative),
              document["libraries"][1]["downloads"]["artifact"]["sha1"]);
    // Exactly one entry in the jar's folder means no worker left a temporary file behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator((game / relative).parent_path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    std::size_t requests = 0;
    for (const auto& request : mirror.requests()) {
        requests += request.path == url.substr(mirror.url().size());
    }
    // More than one request shows that several fetches really ran at once, so the intact file is
    // not just the result of a single fetch.
    EXPECT_GT(requests, 1u);
}

// A server that sends more than the document says (here without end) is cut off at once, wherever
// the document names the file's size.
TEST_F(InstallFaults, BodiesPastTheSizeTheirDocumentNamesAreCutOff) {
    const std::string native_body = "native classifier jar";
    // A library whose only download is a native classifier, served by the mirror with its real
    // digest and size.
    const Json native_entry{
        {"name", "g:n:1"},
        {"natives", {{"linux", "natives-linux"}}},
        {"downloads",
         {{"classifiers",
           {{"natives-linux",
             {{"url", mirror.put("/natives/n-1-natives-linux.jar", native_body)},
              {"sha1", support::sha1_hex(native_body)},
              {"size", native_body.size()}}}}}}}};
    const auto install = [this] { lib::install_minecraft_version("1.21.1", game); };
    const struct {
        const char* name;
        // The relative path and address are worked out when the table is built, before any fault
        // is set.
        std::pair<std::string, std::string> file;
        std::function<void()> run;
    } cases[] = {
        {"client jar", jar(), install},
        {"library", library(), install},
        {"asset", asset(), install},
        {"logging configuration", logging(), install},
        {"runtime file, packed", runtime_file(), install},
        {"runtime file, raw", raw_runtime_file(), install},
        {"native classifier",
         {"libraries/g/n/1/n-1-natives-linux.jar",
          native_entry["downloads"]["classifiers"]["natives-linux"]["url"]},
         [&] { lib::install_libraries("x", {lib::ClientJsonLibrary(native_entry)}, game, {}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only this row's file goes: the others stay from the rows before, as they would.
        const auto& [relative, url] = c.file;
        // Removing just this file makes the installation fetch it again while the others are
        // skipped.
        fs::remove(game / relative);
        mirror.clear_faults();
        // The mirror's answer for this address never ends, so only a size limit can stop the read.
        mirror.inject(url, fakes::MirrorFault::endless());
        try {
            c.run();
            ADD_FAILURE() << "no error";
        } catch (const support::SizeLimitExceeded& error) {
            // The size error must name the address that was cut off.
            EXPECT_NE(std::string(error.what()).find(url), std::string::npos) << error.what();
        }
        // A cut-off body must not remain as the file or as a temporary.
        expect_nothing_left(game / relative);
    }
}

// Documents nested past the bound are refused; a damaged document on disk (one cut short
// outside the launcher, say) is named in the error, so that it can be found.
TEST_F(InstallFaults, DocumentsNestedPastTheBoundAreRefused) {
    // One hundred thousand nested arrays inside an otherwise valid version document.
    const std::string deep =
        "{\"id\": \"deep\", \"libraries\": [], \"x\": " + std::string(100000, '[') +
        std::string(100000, ']') + "}";
    // The address of the first version's document in the mirror's manifest.
    const std::string manifest_url =
        mirror.version_manifest()["versions"][0]["url"].get<std::string>();
    // Valid JSON up to the opening of "arguments", where the text stops.
    const std::string cut = R"({"id": "cut", "libraries": [], "mainClass": "M", "arguments": {)";
    const struct {
        const char* name;
        std::function<void()> run;
        // Left empty for a document fetched from the mirror, whose path on disk the test does not
        // check.
        std::optional<fs::path> named;  // the file the error names
    } cases[] = {
        {"an installed version document",
         [&] {
             test_support::write_text(game / "versions/deep/deep.json", deep);
             lib::install_minecraft_version("deep", game);
         },
         game / "versions/deep/deep.json"},
        {"the parent of an installed version",
         [&] {
             test_support::write_text(game / "versions/deep/deep.json", deep);
             test_support::write_text(game / "versions/child/child.json",
                                      R"({"id": "child", "inheritsFrom": "deep"})");
             // Reading the child must read its parent too, and the error must name the parent's
             // file.
             lib::get_client_json("child", game);
         },
         game / "versions/deep/deep.json"},
        {"a document the manifest names",
         [&] {
             // Clears the response cache so the replaced document is fetched rather than reused.
             lib::test_hooks::clear_requests_response_cache();
             mirror.put(manifest_url.substr(mirror.url().size()), deep);
             lib::get_client_json(mirror.version_manifest()["versions"][0]["id"], game);
         },
         std::nullopt},
        {"an installed version document cut short, installed",
         [&] {
             test_support::write_text(game / "versions/cut/cut.json", cut);
             lib::install_minecraft_version("cut", game);
         },
         game / "versions/cut/cut.json"},
        {"an installed version document cut short, launched",
         [&] {
             test_support::write_text(game / "versions/cut/cut.json", cut);
             lib::get_minecraft_command("cut", game, lib::MinecraftOptions());
         },
         game / "versions/cut/cut.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game);
        try {
            c.run();
            ADD_FAILURE() << "no error";
        } catch (const nlohmann::json::parse_error& error) {
            // The file name is checked only when the row gives one.
            if (c.named) {
                EXPECT_NE(std::string(error.what()).find(c.named->string()), std::string::npos)
                    << error.what();
            }
        }
    }
}

// A document that cannot be read is named in the error (its path, the archive member with its
// archive, or its address), with the line and column where reading stopped.
TEST_F(InstallFaults, ParseErrorsNameTheDocumentWithLineAndColumn) {
    const std::string cut_index = "{\n  \"objects\": {\n    \"a\": {\"hash\": ";
    const fs::path pack = dir / "pack.mrpack";
    const std::string manifest_path = "/mc/game/version_manifest_v2.json";
    const struct {
        const char* name;
        std::function<void()> run;
        std::function<std::string()> lead;  // the error's text from "parse error"
    } cases[] = {
        {"an asset index",
         [&] {
             const std::string url = mirror.put("/indexes/cut.json", cut_index);
             const Json data = {{"assets", "cut"},
                                {"assetIndex",
                                 {{"id", "cut"},
                                  {"url", url},
                                  {"sha1", support::sha1_hex(cut_index)},
                                  {"size", cut_index.size()}}}};
             lib::install_assets(lib::ClientJson(data), game, {});
         },
         [&] {
             return "parse error at line 3, column 19: " +
                    (game / "assets/indexes/cut.json").string() + ": syntax error";
         }},
        {"a pack's index",
         [&] {
             fakes::write_zip(pack, {{"modrinth.index.json", "{\n  \"files\": [}"}});
             lib::get_mrpack_information(pack);
         },
         [&] {
             return "parse error at line 2, column 13: member 'modrinth.index.json' of " +
                    pack.string() + ": syntax error";
         }},
        {"a pack's index nested too deep",
         [&] {
             fakes::write_zip(pack,
                              {{"modrinth.index.json", "{\n  \"x\": " + std::string(300, '[')}});
             lib::get_mrpack_information(pack);
         },
         [&] {
             return "parse error at line 2, column 263: member 'modrinth.index.json' of " +
                    pack.string() + ": syntax error while parsing value - nesting deeper";
         }},
        {"the vendor's version list",
         [&] {
             lib::test_hooks::clear_requests_response_cache();
             // The bare 1.21.1 is read as a number up to its second dot, at column 26.
             mirror.put(manifest_path, "{\"versions\": [{\"id\": 1.21.1}]}");
             lib::get_version_list();
         },
         [&] {
             return "parse error at line 1, column 26: " + mirror.url(manifest_path) +
                    ": syntax error";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.run();
            ADD_FAILURE() << "no error";
        } catch (const nlohmann::json::parse_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.lead()), std::string::npos) << error.what();
        }
    }
    // Leaves the cache empty, so the broken version list is not reused after this test.
    lib::test_hooks::clear_requests_response_cache();
}

// Documents may write their digests in upper case: the files still match them, so an
// installation completes and a second one fetches nothing.
TEST_F(InstallFaults, UpperCaseDigestsInADocumentMatchTheirFiles) {
    // Nothing here stalls: the library's own waits keep a busy machine from failing the test.
    const lib::ScopedServiceSettings roomy(mirror.settings());
    // Changes a JSON string to upper case in place. The char is cast to unsigned char first,
    // because std::toupper must not be given a negative value.
    const auto upper = [](Json& value) {
        std::string text = value.get<std::string>();
        for (char& c : text) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        value = text;
    };
    Json data = document;
    data["id"] = "upper";
    // Removing javaVersion leaves only the digests changed here to check.
    data.erase("javaVersion");
    upper(data["downloads"]["client"]["sha1"]);
    upper(data["assetIndex"]["sha1"]);
    upper(data["logging"]["client"]["file"]["sha1"]);
    // Only libraries with a downloads.artifact entry have a digest to change.
    for (Json& library : data["libraries"]) {
        if (library.contains("downloads") && library["downloads"].contains("artifact")) {
            upper(library["downloads"]["artifact"]["sha1"]);
        }
    }
    test_support::write_text(game / "versions/upper/upper.json", data.dump());
    lib::install_minecraft_version("upper", game);
    // The jar on disk matches the original lower-case digest, so the match ignored case.
    EXPECT_EQ(support::sha1_file(game / "versions/upper/upper.jar"),
              document["downloads"]["client"]["sha1"]);
    mirror.clear_requests();
    // Before this second installation the request log is cleared, so an empty fetched list means
    // every file was judged present and matching.
    lib::install_minecraft_version("upper", game);
    EXPECT_EQ(mirror.fetched_paths(), std::vector<std::string>{});
}

}  // namespace
