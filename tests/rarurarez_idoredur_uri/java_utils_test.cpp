/*
 * Tests how Java homes are described and found, using fake homes built in temporary folders.
 * make_home writes a bin/java shell script that prints a line on standard output and copies a
 * banner file to standard error, so each test controls exactly what the library reads.
 * ScopedOsFacts switches the platform between Windows, Darwin and Linux for the lookups that
 * depend on it. The last test checks the real JDK found at build time, and is skipped when there
 * was none.
 */
#include "rarurarez_idoredur_uri/java_utils.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library_test_support.hpp"
#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "test_paths.hpp"

namespace rarurarez_idoredur_uri {
namespace {

namespace fs = std::filesystem;
using library_test::facts;
using test_support::TempDir;
using test_support::write_text;

// A Java home whose bin/java prints `banner` on standard error (and something on standard
// output, which must be ignored).
fs::path make_home(const fs::path& home, const std::string& banner) {
    // The banner is kept in its own file and printed with cat, so it reaches standard error byte
    // for byte: carriage returns, 0xff bytes and a missing final newline are not altered by shell
    // quoting.
    write_text(home / "bin" / "banner", banner);
    write_text(home / "bin" / "java",
               "#!/bin/sh\necho 'standard output'\ncat \"$(dirname \"$0\")/banner\" >&2\n");
    // Adding the owner bits makes the script executable; without them bin/java could not be run,
    // so no banner would be produced.
    fs::permissions(home / "bin" / "java", fs::perms::owner_all, fs::perm_options::add);
    return home;
}

// Used as the third banner line in several cases; its "64-Bit" is what makes is_64bit true in
// them.
const std::string kServerVm = "OpenJDK 64-Bit Server VM (build 17.0.2+8-86, mixed mode)";

TEST(JavaUtilsTest, ReadsTheBanner) {
    struct Case {
        std::string banner;
        std::optional<std::string> version;  // nullopt: the call fails
        bool openjdk;
        bool is_64bit;
    };
    // The expected values show the rules: "OpenJDK version" with a capital O gives openjdk false,
    // and "64-bit" in lower case on the third line gives false even though line two says "64-Bit".
    // A banner with only two lines, or a third line that is not valid UTF-8, throws. \r\n and a
    // lone \r both end lines. "21-ea" throws, while "1.2|3" is returned exactly as quoted.
    const std::vector<Case> cases = {
        {"openjdk version \"17.0.2\" 2022-01-18\nOpenJDK Runtime Environment\n" + kServerVm + "\n",
         "17.0.2", true, true},
        {"java version \"1.8.0_301\"\r\nJava(TM) SE Runtime Environment\r\nJava HotSpot(TM) "
         "64-Bit Server VM\r\n",
         "1.8.0_301", false, true},
        {"openjdk version \"21-ea\" 2023-09-19\nOpenJDK Runtime Environment\n" + kServerVm + "\n",
         std::nullopt, true, true},
        {"openjdk version \"11.0.1\"\rOpenJDK 64-Bit Server VM\rClient VM 64-bit\r", "11.0.1", true,
         false},
        {"OpenJDK version \"1.2|3\"\nx\nserver 64-Bit\ntrailing", "1.2|3", false, true},
        {"openjdk version \"17.0.2\"\nOpenJDK Runtime Environment\n", std::nullopt, true, false},
        {"openjdk version \"17\"\nline\n\xff\xfe 64-Bit\n", std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        // Tags any failing expectation with the banner, so the failing case can be identified.
        SCOPED_TRACE(c.banner);
        // Each case gets a new temporary folder, so homes never share a banner file.
        TempDir dir;
        const fs::path home = make_home(dir / "jdk", c.banner);
        // Cases that expect failure only check that Error is thrown; their flags are not compared.
        if (!c.version) {
            EXPECT_THROW(get_java_information(home), Error);
            continue;
        }
        const JavaInformation info = get_java_information(home);
        EXPECT_EQ(info.version, *c.version);
        EXPECT_EQ(info.openjdk, c.openjdk);
        EXPECT_EQ(info.is_64bit, c.is_64bit);
    }
}

TEST(JavaUtilsTest, FillsThePathsOfTheRecord) {
    TempDir dir;
    const std::string banner = "openjdk version \"17.0.2\"\nx\n" + kServerVm + "\n";
    const fs::path home = make_home(dir / "homes" / "jdk-17", banner);
    // Made relative to the working directory so that get_java_information receives a relative
    // path; the ASSERT stops the test if no relative form exists.
    const fs::path relative = fs::relative(home, fs::current_path());
    ASSERT_TRUE(relative.is_relative());

    const JavaInformation info = get_java_information(relative);
    // The path is returned exactly as given, while java_path on the next lines uses the absolute
    // home, so the two fields can differ in form.
    EXPECT_EQ(info.path, relative.string());
    EXPECT_EQ(info.name, "jdk-17");
    EXPECT_EQ(info.java_path, (home / "bin" / "java").string());
    // Outside Windows no javaw path is given.
    EXPECT_EQ(info.javaw_path, std::nullopt);

    // With a trailing slash the last path component is empty, so name becomes "" while java_path
    // still resolves to the same executable.
    const JavaInformation trailing = get_java_information(home.string() + "/");
    EXPECT_EQ(trailing.name, "");
    EXPECT_EQ(trailing.path, home.string() + "/");
    EXPECT_EQ(trailing.java_path, (home / "bin" / "java").string());
}

TEST(JavaUtilsTest, OnWindowsNeedsJavaExeAndNamesJavaw) {
    TempDir dir;
    const fs::path home =
        make_home(dir / "jdk", "openjdk version \"17.0.2\"\nx\n" + kServerVm + "\n");
    // With Windows facts only bin/java.exe is accepted, so the bin/java script alone gives
    // InvalidValueError.
    const platform::ScopedOsFacts windows(facts("Windows"));
    EXPECT_THROW(get_java_information(home), InvalidValueError);

    // An empty java.exe is enough to pass the existence check; the version is still read as
    // 17.0.2.
    write_text(home / "bin" / "java.exe", "");
    const JavaInformation info = get_java_information(home);
    EXPECT_EQ(info.java_path, (home / "bin" / "java.exe").string());
    // javaw_path is derived from the home rather than checked on disk.
    EXPECT_EQ(info.javaw_path, (home / "bin" / "javaw.exe").string());  // though it is missing
    EXPECT_EQ(info.version, "17.0.2");
}

TEST(JavaUtilsTest, AHomeWithoutJavaIsRefusedByName) {
    TempDir dir;
    fs::create_directories(dir / "empty" / "bin");
    // "sub" does not exist, so the path cannot be resolved through it; the expected message shows
    // sub/.. removed textually.
    const fs::path home = dir / "empty" / "sub" / "..";
    try {
        get_java_information(home);
        // Reached only if no exception was thrown.
        FAIL() << "no error";
    } catch (const InvalidValueError& e) {
        EXPECT_EQ(std::string(e.what()),
                  (dir / "empty" / "bin" / "java").string() + " was not found");
    }
}

TEST(JavaUtilsTest, SearchKeepsOnlyRealHomes) {
    TempDir dir;
    // A missing folder and a plain file both give an empty list instead of an error.
    EXPECT_TRUE(_search_java_directory(dir / "missing").empty());
    write_text(dir / "plain-file", "x");
    EXPECT_TRUE(_search_java_directory(dir / "plain-file").empty());

    const fs::path jvm = dir / "jvm";
    // jdk-a has bin/java and jdk-b only bin/java.exe; both count as homes. A bin folder without
    // java, a plain file and a symlink to jdk-a are all left out.
    make_home(jvm / "jdk-a", "");
    write_text(jvm / "jdk-b" / "bin" / "java.exe", "");
    fs::create_directories(jvm / "no-java" / "bin");
    write_text(jvm / "file", "x");
    fs::create_directory_symlink(jvm / "jdk-a", jvm / "link-to-home");

    auto homes = _search_java_directory(jvm);
    // Sorted before comparing, because the test does not depend on the order of directory
    // iteration.
    std::sort(homes.begin(), homes.end());
    EXPECT_EQ(homes,
              (std::vector<std::string>{(jvm / "jdk-a").string(), (jvm / "jdk-b").string()}));
}

TEST(JavaUtilsTest, FindsStandardAndExtraFolders) {
    TempDir dir;
    make_home(dir / "one" / "jdk", "");
    make_home(dir / "two" / "jre", "");
    const std::vector<std::string> extras = {(dir / "one" / "jdk").string(),
                                             (dir / "two" / "jre").string()};
    {
        const platform::ScopedOsFacts mac(facts("Darwin"));
        // With Darwin facts this test expects the standard search to find nothing, so any homes in
        // the results can only come from the extra folders.
        EXPECT_TRUE(find_system_java_versions().empty());
        EXPECT_TRUE(find_system_java_versions(std::vector<fs::path>{}).empty());
        // Each extra folder is searched in the order given, and its homes are appended.
        EXPECT_EQ(find_system_java_versions(std::vector<fs::path>{dir / "one", dir / "two"}),
                  extras);
    }
    const platform::ScopedOsFacts linux_facts(facts("Linux"));
    const auto standard = find_system_java_versions();
    const auto twice = find_system_java_versions(std::vector<fs::path>{"/usr/lib/jvm"});
    const auto jvm = _search_java_directory("/usr/lib/jvm");
    // The exact sum shows that extra folders are appended after the standard list with no removal
    // of duplicates, even when /usr/lib/jvm appears in both.
    ASSERT_EQ(twice.size(), standard.size() + jvm.size());
    EXPECT_TRUE(std::equal(standard.begin(), standard.end(), twice.begin()));
    EXPECT_TRUE(std::equal(jvm.begin(), jvm.end(), twice.begin() + standard.size()));
}

TEST(JavaUtilsTest, DescribesEveryHomeOrNone) {
    TempDir dir;
    make_home(dir / "jvm" / "jdk", "openjdk version \"21.0.1\"\nx\n" + kServerVm + "\n");
    const platform::ScopedOsFacts mac(facts("Darwin"));
    const auto infos = find_system_java_versions_information(std::vector<fs::path>{dir / "jvm"});
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].path, (dir / "jvm" / "jdk").string());
    EXPECT_EQ(infos[0].version, "21.0.1");

    make_home(dir / "jvm" / "broken", "no banner at all\n");
    // One home whose banner cannot be read makes the whole call throw; it is not skipped.
    EXPECT_THROW(find_system_java_versions_information(std::vector<fs::path>{dir / "jvm"}), Error);
}

TEST(JavaUtilsTest, DescribesThisMachinesJava) {
#ifndef VARDEEN_JAVA_EXECUTABLE
    GTEST_SKIP() << "no JDK found when the tests were built";
#else
    // canonical resolves symlinks such as a launcher link to the real binary; the home is then two
    // levels up, above bin/java.
    const fs::path home = fs::canonical(VARDEEN_JAVA_EXECUTABLE).parent_path().parent_path();
    const JavaInformation info = get_java_information(home);
    EXPECT_EQ(info.version, VARDEEN_JAVA_VERSION);
    EXPECT_TRUE(info.openjdk);
    EXPECT_TRUE(info.is_64bit);
    EXPECT_EQ(info.java_path, (home / "bin" / "java").string());
    EXPECT_EQ(info.name, home.filename().string());
#endif
}

}  // namespace
}  // namespace rarurarez_idoredur_uri
