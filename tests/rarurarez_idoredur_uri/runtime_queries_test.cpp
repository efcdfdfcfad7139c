// The read-only runtime queries.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/vendor_mirror.hpp"
#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/runtime.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
namespace lib = rarurarez_idoredur_uri;
using Json = nlohmann::ordered_json;

// 64-bit Windows on ARM64 still maps to windows-x64, and 64-bit Linux on aarch64 maps to linux. A
// 32-bit system gets its own x86 or i386 name, Darwin splits by machine, and an unlisted system
// such as FreeBSD gets gamecore.
TEST(RuntimeQueries, PlatformString) {
    const struct {
        const char* system;
        bool is_64bit;
        const char* machine;
        const char* expected;
    } cases[] = {
        {"Windows", true, "AMD64", "windows-x64"}, {"Windows", false, "AMD64", "windows-x86"},
        {"Windows", true, "ARM64", "windows-x64"}, {"Linux", true, "x86_64", "linux"},
        {"Linux", false, "x86_64", "linux-i386"},  {"Linux", true, "aarch64", "linux"},
        {"Darwin", true, "arm64", "mac-os-arm64"}, {"Darwin", true, "x86_64", "mac-os"},
        {"FreeBSD", true, "amd64", "gamecore"},
    };
    for (const auto& c : cases) {
        platform::OsFacts facts;
        facts.system = c.system;
        facts.is_64bit = c.is_64bit;
        facts.machine = c.machine;
        // Destroyed at the end of each iteration, so every case runs with only its own facts.
        const platform::ScopedOsFacts scoped(facts);
        EXPECT_EQ(lib::_get_jvm_platform_string(), c.expected) << c.system << " " << c.machine;
    }
}

TEST(RuntimeQueries, ExecutablePathPrefersPlainJavaThenExeThenBundle) {
    const struct {
        const char* name;
        std::vector<std::string> files;  // under the runtime's base folder
        std::optional<std::string> expected;
    } cases[] = {
        {"java", {"bin/java"}, "bin/java"},
        {"exe only", {"bin/java.exe"}, "bin/java.exe"},
        {"both", {"bin/java", "bin/java.exe"}, "bin/java"},
        {"bundle", {"jre.bundle/Contents/Home/bin/java"}, "jre.bundle/Contents/Home/bin/java"},
        {"none", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::TempDir dir;
        // Built with the host's own platform string, so the layout
        // runtime/<name>/<platform>/<name> matches whatever system runs the test.
        const fs::path base = dir / ("runtime/r/" + lib::_get_jvm_platform_string() + "/r");
        for (const auto& file : c.files) {
            // The files stay empty: only their presence decides the answer, tried in the order
            // java, java.exe, then the bundle path.
            test_support::write_text(base / file, "");
        }
        const auto found = lib::get_executable_path("r", dir.path());
        if (c.expected) {
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(*found, (base / *c.expected).string());
        } else {
            EXPECT_FALSE(found.has_value());
        }
    }
}

// Every entry under runtime counts, even the plain file stray, and without a runtime folder the
// list is empty. Comparing sets leaves the order open.
TEST(RuntimeQueries, InstalledRuntimesListWhatTheFolderHolds) {
    const test_support::TempDir dir;
    EXPECT_TRUE(lib::get_installed_jvm_runtimes(dir.path()).empty());
    fs::create_directories(dir / "runtime/java-runtime-delta");
    test_support::write_text(dir / "runtime/stray", "");
    const auto names = lib::get_installed_jvm_runtimes(dir.path());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"java-runtime-delta", "stray"}));
}

// serve_released edits only the release text of the first linux jre-legacy offer. It then serves
// the whole list again at the list's own path.
class RuntimeInformation : public ::testing::Test {
  protected:
    fakes::VendorMirror mirror{fakes::MirrorOptions::for_tests({"1.21.1"})};
    lib::ScopedServiceSettings settings{mirror.settings()};

    void serve_released(const std::string& released) {
        Json list = mirror.runtime_list();
        list["linux"]["jre-legacy"][0]["version"]["released"] = released;
        mirror.put(mirror.settings().runtime_list_url().substr(mirror.url().size()), list.dump());
    }
};

// Expected names are the linux keys in the list's own order, which ordered_json keeps, so
// get_jvm_runtimes must return them in that order.
TEST_F(RuntimeInformation, NamesAndBuildsOfThePlatform) {
    std::vector<std::string> expected;
    const Json list = mirror.runtime_list();
    for (const auto& [name, offers] : list["linux"].items()) {
        expected.push_back(name);
    }
    EXPECT_EQ(lib::get_jvm_runtimes(), expected);
    EXPECT_NE(std::find(expected.begin(), expected.end(), "minecraft-java-exe"), expected.end());

    const lib::JvmRuntimeInformation legacy = lib::get_jvm_runtime_information("jre-legacy");
    EXPECT_EQ(legacy.name, "8u202");
    EXPECT_EQ(legacy.released.to_string(), "2020-11-17T19:26:25+00:00");
    // A runtime listed without a build throws PlatformNotSupported here, while installing it
    // returns quietly.
    EXPECT_THROW(lib::get_jvm_runtime_information("minecraft-java-exe"), lib::PlatformNotSupported);
    try {
        lib::get_jvm_runtime_information("nope");
        FAIL() << "no error";
    } catch (const lib::VersionNotFound& error) {
        EXPECT_STREQ(error.what(), "Version nope was not found");
    }
}

// Accepted forms are a date alone, a date with an hour, a space in place of T, and fractions of
// three or six digits, three being padded to six. Refused are a trailing Z, a two-digit fraction,
// an impossible date, and plain words.
TEST_F(RuntimeInformation, ReleaseTimesAcceptTheListsIsoForms) {
    const struct {
        const char* text;
        std::optional<std::string> expected;  // nullopt: a value error
    } cases[] = {
        {"2021-05-10T16:43:02+00:00", "2021-05-10T16:43:02+00:00"},
        {"2021-05-10", "2021-05-10T00:00:00"},
        {"2021-05-10T16", "2021-05-10T16:00:00"},
        {"2021-05-10 16:43", "2021-05-10T16:43:00"},
        {"2021-05-10T16:43:02.123", "2021-05-10T16:43:02.123000"},
        {"2021-05-10T16:43:02.123456-05:30", "2021-05-10T16:43:02.123456-05:30"},
        {"2021-05-10T16:43:02Z", std::nullopt},
        {"2021-05-10T16:43:02.12", std::nullopt},
        {"2021-02-30", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        serve_released(c.text);
        if (c.expected) {
            // The text form shows the offset only when the date-time has one.
            EXPECT_EQ(lib::get_jvm_runtime_information("jre-legacy").released.to_string(),
                      *c.expected);
        } else {
            EXPECT_THROW(lib::get_jvm_runtime_information("jre-legacy"), lib::InvalidValueError);
        }
    }
}

TEST_F(RuntimeInformation, VersionRuntimeComesFromItsDocument) {
    const test_support::TempDir dir;
    // The temporary folder holds no document for 1.21.1, so its runtime can only come from what
    // the mirror serves. The plain document names no runtime, which gives nullopt.
    const auto vendor = lib::get_version_runtime_information("1.21.1", dir.path());
    ASSERT_TRUE(vendor.has_value());
    EXPECT_EQ(vendor->name, "java-runtime-delta");
    EXPECT_EQ(vendor->javaMajorVersion, 21);
    test_support::write_text(dir / "versions/plain/plain.json", Json{{"id", "plain"}}.dump());
    EXPECT_FALSE(lib::get_version_runtime_information("plain", dir.path()).has_value());
}

}  // namespace
