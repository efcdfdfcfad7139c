// Choosing and unpacking native libraries.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>

#include "install_test_support.hpp"
#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/natives.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
namespace lib = rarurarez_idoredur_uri;
using Json = nlohmann::ordered_json;
using install_test::files_under;

// A ZIP archive with the given members (a name ending in "/" is a folder).
void write_zip(const fs::path& path,
               const std::vector<std::pair<std::string, std::string>>& members) {
    // ZIP_TRUNCATE replaces an archive already at the path.
    fs::create_directories(path.parent_path());
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // An ASSERT failure here returns only from this helper, not from the calling test.
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : members) {
        if (name.ends_with('/')) {
            zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // With freep 0, libzip does not free the buffer. It reads the data at zip_close, while
            // the caller's members are still alive.
            zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
            // ZIP_FL_OVERWRITE lets a repeated name replace the earlier member.
            zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        }
    }
    ASSERT_EQ(zip_close(archive), 0);
}

lib::NativesExtractData exclude(std::vector<std::string> prefixes) {
    return lib::NativesExtractData(Json{{"exclude", prefixes}});
}

platform::OsFacts facts(std::string system, bool is_64bit) {
    platform::OsFacts f;
    f.system = std::move(system);
    f.is_64bit = is_64bit;
    return f;
}

// Every ${arch} is replaced by 64 or 32. Windows maps to "windows", Linux and FreeBSD to "linux",
// and Darwin to "osx". No entry for the system, or no natives at all, gives an empty string.
TEST(Natives, ClassifierFollowsSystemAndWordSize) {
    const Json windows_arch{{"natives", {{"windows", "natives-windows-${arch}"}}}};
    const Json twice{{"natives", {{"windows", "n-${arch}-${arch}"}}}};
    const Json linux_only{{"natives", {{"linux", "natives-linux"}}}};
    const Json all{{"natives", {{"linux", "l"}, {"osx", "o"}, {"windows", "w"}}}};
    const struct {
        Json library;
        platform::OsFacts facts;
        std::string expected;
    } cases[] = {
        {windows_arch, facts("Windows", true), "natives-windows-64"},
        {windows_arch, facts("Windows", false), "natives-windows-32"},
        {twice, facts("Windows", true), "n-64-64"},
        {windows_arch, facts("Linux", true), ""},
        {linux_only, facts("Linux", true), "natives-linux"},
        {linux_only, facts("FreeBSD", true), "natives-linux"},
        {linux_only, facts("Darwin", true), ""},
        {all, facts("Darwin", true), "o"},
        {Json{{"name", "g:a:1"}}, facts("Windows", true), ""},
    };
    for (const auto& c : cases) {
        // The OS facts are overridden only for this iteration.
        const platform::ScopedOsFacts scoped(c.facts);
        EXPECT_EQ(lib::get_natives(lib::ClientJsonLibrary(c.library)), c.expected)
            << c.library.dump() << " on " << c.facts.system;
    }
}

// The prefix match is on the exact member name. "META-INF/" drops the manifest but keeps a file
// named "META-INF" and the lower-case "meta-inf/x". Leading ".." and "/" are stripped, so
// "../up.dll" becomes up.dll inside the target.
TEST(Natives, ExtractHonoursExcludesAndKeepsMembersInside) {
    const test_support::TempDir dir;
    const std::vector<std::pair<std::string, std::string>> common{
        {"META-INF/", ""}, {"META-INF/MANIFEST.MF", "m"}, {"meta-inf/x", "case"}, {"lib/", ""},
        {"lib/a.so", "a"}, {"../up.dll", "up"},           {"/abs/y.dll", "abs"}};
    auto with_file = common;
    with_file.emplace_back("META-INF", "a file named like the folder");
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> members;
        std::vector<std::string> prefixes;
        std::set<std::string> files;
    } cases[] = {
        {"exclude META-INF/",
         with_file,
         {"META-INF/"},
         {"META-INF", "meta-inf/x", "lib/a.so", "up.dll", "abs/y.dll"}},
        {"no excludes",
         common,
         {},
         {"META-INF/MANIFEST.MF", "meta-inf/x", "lib/a.so", "up.dll", "abs/y.dll"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // `&c - cases` is the case index, which gives each case its own archive name.
        const fs::path archive = dir / "archives" / (std::to_string(&c - cases) + ".jar");
        write_zip(archive, c.members);
        const fs::path target = dir / c.name;
        lib::extract_natives_file(archive.string(), target.string(), exclude(c.prefixes));
        EXPECT_EQ(files_under(target), c.files);
        EXPECT_EQ(test_support::read_text(target / "up.dll"), "up");
        // The "lib/" folder entry creates a directory as well as holding lib/a.so.
        EXPECT_TRUE(fs::is_directory(target / "lib"));
    }
}

TEST(Natives, ExtractOverwritesAndCreatesOnlyWhatItMay) {
    const test_support::TempDir dir;
    write_zip(dir / "one.jar", {{"x.so", "new"}});
    // libzip writes no file for an archive without members: the end record alone.
    test_support::write_text(dir / "empty.jar",
                             std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    test_support::write_text(dir / "out/x.so", "old");
    // An existing file of the same name is overwritten.
    lib::extract_natives_file((dir / "one.jar").string(), (dir / "out").string(), exclude({}));
    EXPECT_EQ(test_support::read_text(dir / "out/x.so"), "new");

    // A missing target is created even for an archive with no members. The next call shows it is
    // not created when its parent is also missing, and no error is expected then.
    lib::extract_natives_file((dir / "empty.jar").string(), (dir / "fresh").string(), exclude({}));
    EXPECT_TRUE(fs::is_directory(dir / "fresh"));
    lib::extract_natives_file((dir / "empty.jar").string(), (dir / "missing/child").string(),
                              exclude({}));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // No "exclude" list: fails at the first member.
    EXPECT_THROW(lib::extract_natives_file((dir / "one.jar").string(), (dir / "o2").string(),
                                           lib::NativesExtractData(Json::object())),
                 lib::MissingKeyError);
}

TEST(Natives, ExtractNativesOfAnInstalledVersion) {
    // Every extraction below runs as 64-bit Linux.
    const platform::ScopedOsFacts linux(facts("Linux", true));
    const test_support::TempDir dir;
    // The parent version's libraries cover each path the extraction can take. "a" unpacks fully
    // from its natives-linux jar. "z" uses @zip for a .zip file and excludes "skip/". "plain"
    // names no natives.
    const Json parent{
        {"id", "p"},
        {"libraries",
         Json::array({
             {{"name", "g.h:a:v"}, {"natives", {{"linux", "natives-linux"}}}},
             {{"name", "g.h:z:v@zip"},
              {"natives", {{"linux", "natives-linux"}}},
              {"extract", {{"exclude", {"skip/"}}}}},
             // Rules exclude this entry before its (malformed) name is read.
             {{"name", "bad"}, {"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}}},
             {{"name", "g.h:plain:v"}},
         })}};
    test_support::write_text(dir / "versions/p/p.json", parent.dump());
    // The child lists no libraries, so its natives come only through inheritsFrom.
    test_support::write_text(
        dir / "versions/c/c.json",
        Json{{"id", "c"}, {"inheritsFrom", "p"}, {"libraries", Json::array()}}.dump());
    // Library files sit at the group's folders (dots split), then name, version and
    // "<name>-<version>-<classifier>.<ext>".
    write_zip(dir / "libraries/g/h/a/v/a-v-natives-linux.jar", {{"liba.so", "a"}});
    write_zip(dir / "libraries/g/h/z/v/z-v-natives-linux.zip", {{"libz.so", "z"}, {"skip/x", "x"}});

    lib::extract_natives("c", dir.path(), dir / "out");
    // Only the two libraries are unpacked, and skip/x is dropped by its exclude list.
    EXPECT_EQ(files_under(dir / "out"), (std::set<std::string>{"liba.so", "libz.so"}));

    try {
        lib::extract_natives("absent", dir.path(), dir / "out2");
        FAIL() << "no error";
    } catch (const lib::VersionNotFound& error) {
        EXPECT_STREQ(error.what(), "Version absent was not found");
    }
    // An unknown version creates no output folder.
    EXPECT_FALSE(fs::exists(dir / "out2"));
}

}  // namespace
