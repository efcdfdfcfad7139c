/*
 * Tests two helpers. parse_version_list reads a JSON object and keeps the ids in its "versions"
 * array, in order and with duplicates. An id comes from a plain string or from an object whose
 * "id" is a string, and only if it could be a single folder name. installed_versions lists the
 * entries of a folder that are folders or links to folders. It returns nullopt for a missing path
 * and throws for a path that is a regular file.
 */
#include "vardeen/ui/tabs/version_list.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using vardeen::ui::installed_versions;
using vardeen::ui::parse_version_list;
using Ids = std::vector<std::string>;

TEST(VersionList, ParsesTextsAndObjectIdsSkippingEverythingElse) {
    struct Case {
        const char* body;
        Ids ids;
    };
    // A missing "versions" key, or one that is not an array, yields an empty list rather than an
    // error; ids are not de-duplicated, as the second case's "a", "a" shows.
    const Case cases[] = {
        {R"({"versions": ["1.21.1-fabric", {"id": "1.20.1", "x": 1}, {"name": "n"}, 7, null]})",
         {"1.21.1-fabric", "1.20.1"}},
        {R"({"versions": [true, [], {}, {"id": 5}, {"id": null}, {"id": {"a": 1}}, "a", "a"]})",
         {"a", "a"}},
        {R"({"files": []})", {}},
        {R"({"versions": null})", {}},
        {R"({"versions": 3})", {}},
        {R"({"versions": false})", {}},
        {R"({"versions": "1.21"})", {}},
        {R"({"versions": {"id": "1.21"}})", {}},
        // Ids that could not name a folder of their own under "versions".
        {R"({"versions": ["", ".", "..", "../x", "a/b", "a\\b", "C:x", "a\u0000b", "a\nb",
                          "a\u007fb", "a\u0085b", {"id": "../../evil"}, "ok\u00e9", " spaced "]})",
         {"ok\u00e9", " spaced "}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_version_list(c.body), c.ids) << c.body;
    }
    // Only a body that parses to a JSON object is accepted: empty text, non-JSON, a top-level
    // array, string or null, and a truncated object all throw.
    for (const char* junk : {"", "not json", "[\"1.21\"]", "\"1.21\"", "null", "{\"versions\":"}) {
        EXPECT_ANY_THROW(parse_version_list(junk)) << junk;
    }
}

TEST(InstalledVersions, FoldersAndLinksToFoldersButNoFiles) {
    const test_support::TempDir tmp;
    // A missing folder gives nullopt, which tells it apart from an existing empty folder (Ids{}
    // two lines on).
    EXPECT_EQ(installed_versions(tmp / "versions"), std::nullopt);
    fs::create_directories(tmp / "versions");
    EXPECT_EQ(installed_versions(tmp / "versions"), Ids{});
    fs::create_directories(tmp / "versions" / "1.21");
    fs::create_directories(tmp / "elsewhere");
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "versions" / "linked");
    test_support::write_text(tmp / "versions" / "file", "x");
    auto names = installed_versions(tmp / "versions").value();
    // Directory iteration order is unspecified, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Ids{"1.21", "linked"}));

    test_support::write_text(tmp / "plain", "x");
    // A path that exists but is a regular file throws rather than passing for an empty or missing
    // folder.
    EXPECT_ANY_THROW(installed_versions(tmp / "plain")) << "a file is no empty folder";
}

}  // namespace
