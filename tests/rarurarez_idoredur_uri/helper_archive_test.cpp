// Maven metadata, a jar's main class and copying one archive member.

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "test_paths.hpp"

namespace {

using namespace rarurarez_idoredur_uri;
namespace fs = std::filesystem;

// Tests four helpers against small archives and a loopback HTTP server: Maven metadata parsing,
// reading a jar's Main-Class, copying one archive member to disk, and the assert and empty
// helpers. write_zip builds each archive with libzip from a name-to-content map, so a test can
// state a manifest or member inline and read it back through the library. Metadata cases each get
// their own server path and the response cache is cleared around them, so no case reads another's
// cached document. Member copies are checked for overwriting, folder creation, refusal outside the
// game directory and a cap on members read whole into memory.
void write_zip(const fs::path& path, const std::map<std::string, std::string>& members) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("zip_open");
    }
    for (const auto& [name, content] : members) {
        // With freep 0 libzip neither copies nor frees the buffer, so each content string must
        // live until zip_close, which the caller's map does.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        if (source == nullptr ||
            zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("zip_file_add");
        }
    }
    // Members are only written at zip_close; when it fails the archive is still open and must be
    // discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("zip_close");
    }
}

TEST(MavenMetadata, FoundByPatternsOnOneLine) {
    test_hooks::clear_requests_response_cache();
    fakes::HttpServer server;
    struct Case {
        const char* name;
        const char* document;
        std::optional<MavenMetadata> expected;  // nullopt: the call fails
        int status = 200;
    };
    // The second case shows the matching rules: the first release wins, an empty latest stays
    // empty, and z is dropped because its element spans two lines; the fourth case fails for the
    // same reason on release.
    const Case cases[] = {
        {"usual",
         "<metadata>\n  <versioning>\n    <latest>1.1</latest>\n    <release>1.0</release>\n"
         "    <versions>\n      <version>0.9</version>\n      <version>1.0</version>\n"
         "      <version>1.1</version>\n    </versions>\n  </versioning>\n</metadata>\n",
         MavenMetadata{"1.0", "1.1", {"0.9", "1.0", "1.1"}}},
        {"first release wins, empty latest, versions on one line",
         "<release>a</release><release>b</release><latest></latest>"
         "<version>x</version><version>y</version>\r\n<version>z\n</version>",
         MavenMetadata{"a", "", {"x", "y"}}},
        {"no versions", "<release>r</release>\n<latest>l</latest>", MavenMetadata{"r", "l", {}}},
        {"release spans two lines", "<release>1.0\n</release>\n<latest>1.0</latest>", std::nullopt},
        {"no latest", "<release>1.0</release>", std::nullopt},
        // A failed reply is not kept by the cache, yet its body is searched all the same.
        {"failed reply", "<release>9</release><latest>9</latest>", MavenMetadata{"9", "9", {}},
         404},
        {"failed reply without elements", "not found", std::nullopt, 404},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new path per case keeps the cache from returning an earlier case's document.
        const std::string path = "/m" + std::to_string(n++) + "/maven-metadata.xml";
        server.get(path, [document = std::string(c.document), status = c.status](
                             const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(document, "text/xml");
        });
        if (c.expected) {
            EXPECT_EQ(parse_maven_metadata(server.url(path)), *c.expected);
        } else {
            EXPECT_THROW(parse_maven_metadata(server.url(path)), Error);
        }
    }
    // Cleared again so these documents do not answer a later test.
    test_hooks::clear_requests_response_cache();
}

TEST(JarMainClass, ReadFromTheManifest) {
    const test_support::TempDir dir;
    struct Case {
        const char* name;
        const char* manifest;
        const char* expected;  // nullptr: MissingKeyError
    };
    // A CR alone ends a line and the last Main-Class wins; a value with a second colon counts as
    // no match; key names are case-sensitive; a folded continuation line is not joined, so the
    // value stops at a.
    const Case cases[] = {
        {"usual", "Manifest-Version: 1.0\r\nMain-Class: net.example.Main\r\n\r\n",
         "net.example.Main"},
        {"CR line ends, later line wins", "Main-Class: a.A\rMain-Class: b.B\r", "b.B"},
        {"no blank after the colon", "Main-Class:x.Main\n", ".Main"},
        {"a second colon skips the line", "Main-Class: a:b\n", nullptr},
        {"names are exact", "main-class: a.A\n", nullptr},
        {"continuation lines are not joined", "Main-Class: a.\n B\n", "a."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One jar per case, so each archive is written fresh.
        const fs::path jar = dir / (std::to_string(n++) + ".jar");
        write_zip(jar, {{"META-INF/MANIFEST.MF", c.manifest}});
        if (c.expected) {
            EXPECT_EQ(get_jar_mainclass(jar), c.expected);
        } else {
            EXPECT_THROW(get_jar_mainclass(jar), MissingKeyError);
        }
    }
    // Bytes that do not read as text give an invalid value rather than a missing key.
    write_zip(dir / "bad.jar", {{"META-INF/MANIFEST.MF", "Main-Class: \xff\xfe\n"}});
    EXPECT_THROW(get_jar_mainclass(dir / "bad.jar"), InvalidValueError);
    // Each failure has its own type: an archive without a manifest member, then a file that is no
    // archive at all.
    write_zip(dir / "none.jar", {{"a.txt", "a"}});
    EXPECT_THROW(get_jar_mainclass(dir / "none.jar"), support::ZipMemberNotFound);
    test_support::write_text(dir / "plain.jar", "not an archive");
    EXPECT_THROW(get_jar_mainclass(dir / "plain.jar"), support::ZipError);
}

TEST(ExtractFileFromZip, CopiesOneMemberInsideTheGameDirectory) {
    const test_support::TempDir dir;
    write_zip(dir / "installer.jar", {{"data/client.lzma", "patch bytes"}, {"a.json", "{}"}});
    // One reader serves all the copies below.
    const support::ZipReader archive(dir / "installer.jar");
    const fs::path game = dir / "mc";

    const fs::path target = game / "libraries" / "deep" / "client.lzma";
    test_support::write_text(target, "older");
    // The existing older file is replaced and the folders on the way are already there from
    // writing it.
    extract_file_from_zip(archive, "data/client.lzma", target, game);
    EXPECT_EQ(test_support::read_text(target), "patch bytes");

    // Without a game directory the target may lie anywhere.
    extract_file_from_zip(archive, "a.json", dir / "elsewhere" / "a.json");
    EXPECT_EQ(test_support::read_text(dir / "elsewhere" / "a.json"), "{}");

    // A missing member creates the folders but no file.
    const fs::path missing = game / "new" / "folder" / "x.jar";
    EXPECT_THROW(extract_file_from_zip(archive, "x.jar", missing, game),
                 support::ZipMemberNotFound);
    EXPECT_TRUE(fs::is_directory(missing.parent_path()));
    EXPECT_FALSE(fs::exists(missing));

    // Outside the game directory: refused before anything is touched.
    const fs::path outside = dir / "mc2" / "a.json";
    EXPECT_THROW(extract_file_from_zip(archive, "a.json", outside, game),
                 FileOutsideMinecraftDirectory);
    EXPECT_FALSE(fs::exists(outside.parent_path()));
}

// Members are never taken whole into memory past a cap: a small archive can unpack to gigabytes.
TEST(ExtractFileFromZip, OversizedMembersAreStreamedOrRefused) {
    const test_support::TempDir dir;
    // 17 MiB that pack into a few kilobytes.
    const std::string manifest = "Main-Class: a.Main\n" + std::string(17 << 20, 'x') + "\n";
    write_zip(dir / "big.jar", {{"META-INF/MANIFEST.MF", manifest}});
    const fs::path game = dir / "mc";
    const fs::path target = game / "libraries" / "manifest.txt";
    const struct {
        const char* name;
        std::function<void()> run;
        bool refused;
    } cases[] = {
        {"a jar's manifest past the cap", [&] { get_jar_mainclass(dir / "big.jar"); }, true},
        {"a big member copied to a file",
         [&] {
             const support::ZipReader archive(dir / "big.jar");
             extract_file_from_zip(archive, "META-INF/MANIFEST.MF", target, game);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refused) {
            EXPECT_THROW(c.run(), support::SizeLimitExceeded);
        } else {
            c.run();
            // The whole member reaches the disk, the same size as the manifest text.
            EXPECT_EQ(fs::file_size(target), manifest.size());
            // Written through a temporary file that is gone once the target is in place.
            EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()),
                                    fs::directory_iterator()),
                      1);
        }
    }
}

TEST(Helpers, AssertFuncAndEmpty) {
    EXPECT_NO_THROW(assert_func(true));
    // The InvalidValueError handler comes first so that an assertion error of that type is
    // reported instead of being caught by the broader Error handler, which then checks for an
    // AssertionError with an empty message.
    try {
        assert_func(false);
        ADD_FAILURE() << "no error";
    } catch (const InvalidValueError&) {
        ADD_FAILURE() << "an assertion failure is no invalid-value error";
    } catch (const Error& e) {
        EXPECT_NE(dynamic_cast<const AssertionError*>(&e), nullptr);
        EXPECT_STREQ(e.what(), "");
    }
    // Accepts any argument type; the test only needs the calls to compile and return.
    empty("any value");
    empty(42);
    EXPECT_FALSE(SUBPROCESS_STARTUP_INFO.has_value());  // Linux has no start-up records
}

}  // namespace
