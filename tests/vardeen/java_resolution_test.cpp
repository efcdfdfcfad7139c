/*
 * Tests how the Java runtime is found. This covers searching a runtime tree for the executable,
 * turning a name or path into a file, the system search order (JAVA_HOME, then PATH, then Program
 * Files), the folders searched for runtimes, and a game version's own runtime taking priority.
 * ScopedOsFacts makes the code follow Windows naming rules while the test runs on another system,
 * and ScopedEnv sets or unsets one environment variable for a scope. Files are created in a
 * TempDir; those that must be runnable go through make_program.
 */
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/runtime.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "test_paths.hpp"
#include "vardeen/java_resolution.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::write_text;

// Used with ScopedOsFacts so that the search looks for java.exe and javaw.exe and applies PATHEXT.
platform::OsFacts windows_facts() {
    platform::OsFacts facts;
    facts.system = "Windows";
    facts.machine = "AMD64";
    facts.windows_major = 10;
    return facts;
}

using ScopedEnv = test_support::ScopedEnv;

// owner_all gives the owner read, write and execute permission, so the file is runnable.
// write_text alone does not set that.
void make_program(const fs::path& path) {
    write_text(path, "#!/bin/sh\n");
    fs::permissions(path, fs::perms::owner_all);
}

TEST(JavaSearch, WindowsNamesThroughTheOsFacts) {
    const platform::ScopedOsFacts facts(windows_facts());
    const test_support::TempDir dir;
    // java.exe lies under "a", which is met first, while javaw.exe lies deeper under "b".
    write_text(dir / "runtime" / "a" / "bin" / "java.exe", "");
    write_text(dir / "runtime" / "b" / "deeper" / "bin" / "javaw.exe", "");
    // A javaw.exe anywhere wins over a java.exe met earlier.
    EXPECT_EQ(vardeen::find_java_executable((dir / "runtime").string()),
              (dir / "runtime" / "b" / "deeper" / "bin" / "javaw.exe").string());
    EXPECT_EQ(vardeen::find_java_executable((dir / "runtime" / "a").string()),
              (dir / "runtime" / "a" / "bin" / "java.exe").string());
    // An empty root and a missing folder both give nullopt instead of an error.
    EXPECT_EQ(vardeen::find_java_executable(""), std::nullopt);
    EXPECT_EQ(vardeen::find_java_executable((dir / "none").string()), std::nullopt);

    // A missing javaw.exe falls back to the java.exe beside it; "Java" is a path, not a name.
    const fs::path bin = dir / "runtime" / "a" / "bin";
    EXPECT_EQ(vardeen::resolve_java_executable((bin / "javaw.exe").string()),
              (bin / "java.exe").string());
    EXPECT_EQ(vardeen::resolve_java_executable(std::nullopt), std::nullopt);
    // PATH holds only the bin folder, so only the files made above can match.
    const ScopedEnv path("PATH", bin.string());
    // Windows compares names without case; this file system does not.
    const ScopedEnv pathext("PATHEXT", ".com;.exe");
    EXPECT_EQ(vardeen::resolve_java_executable("java"), (bin / "java.exe").string());
    EXPECT_EQ(vardeen::resolve_java_executable("Java"), std::nullopt);
}

TEST(JavaSearch, LinuxTakesBinJavaAndTheSystemOrder) {
    const test_support::TempDir dir;
    // This file sits outside bin and is not marked runnable, and the search must pass over it.
    write_text(dir / "jdk" / "java", "not in bin");
    make_program(dir / "jdk" / "bin" / "java");
    EXPECT_EQ(vardeen::find_java_executable((dir / "jdk").string()),
              (dir / "jdk" / "bin" / "java").string());

    // JAVA_HOME/bin first; the search path only after it.
    make_program(dir / "path" / "java");
    const ScopedEnv home("JAVA_HOME", (dir / "jdk").string());
    const ScopedEnv path("PATH", (dir / "path").string());
    // JAVA_HOME/bin wins even though PATH also holds a java.
    EXPECT_EQ(vardeen::find_system_java(), (dir / "jdk" / "bin" / "java").string());
    {
        // A nullopt value unsets JAVA_HOME for this block only. It is restored when the block
        // ends.
        const ScopedEnv no_home("JAVA_HOME", std::nullopt);
        EXPECT_EQ(vardeen::find_system_java(), (dir / "path" / "java").string());
        EXPECT_EQ(vardeen::resolve_java_executable("java"), (dir / "path" / "java").string());
    }
}

TEST(JavaSearch, ProgramFilesFoldersAreWalkedOnce) {
    const platform::ScopedOsFacts facts(windows_facts());
    const test_support::TempDir dir;
    write_text(dir / "pf" / "Eclipse Adoptium" / "jdk-21" / "bin" / "javaw.exe", "");
    const ScopedEnv home("JAVA_HOME", std::nullopt);
    // PROGRAMFILES and PROGRAMW6432 name the same folder. With JAVA_HOME unset and PATH empty,
    // that folder is the only source of a result.
    const ScopedEnv pf("PROGRAMFILES", (dir / "pf").string());
    const ScopedEnv pf64("PROGRAMW6432", (dir / "pf").string());
    const ScopedEnv path("PATH", "");
    EXPECT_EQ(vardeen::find_system_java(),
              (dir / "pf" / "Eclipse Adoptium" / "jdk-21" / "bin" / "javaw.exe").string());
}

TEST(JavaSearch, CandidateFoldersComeFromTheExecutablesOwnPath) {
    const test_support::TempDir dir;
    const fs::path exe = dir / "install" / "bin" / "vardeen";
    // The override is cleared right after the call, before any EXPECT, so later tests see the real
    // path. The expected order is the given runtime folder, then "runtime" beside the executable,
    // then "runtime" one level up.
    platform::set_executable_path_override(exe);
    const auto dirs =
        vardeen::candidate_runtime_dirs((dir / "data" / "runtime").string(), dir / "data");
    platform::set_executable_path_override(std::nullopt);
    EXPECT_EQ(dirs, (std::vector<std::string>{(dir / "data" / "runtime").string(),
                                              (dir / "install" / "bin" / "runtime").string(),
                                              (dir / "install" / "runtime").string()}));
}

// The runtime the version names is taken before any other runtime folder.
TEST(JavaSearch, TheVersionsOwnRuntimeComesFirst) {
    const test_support::TempDir dir;
    const fs::path app = dir.path();
    // A runtime listed earlier than the version's own one.
    make_program(app / "runtime" / "aaa-custom" / "bin" / "java");
    // The layout is runtime/<component>/<jvm platform string>/<component>.
    const fs::path own = vardeen::vendor_runtime_folder(app, "java-runtime-gamma");
    make_program(own / "bin" / "java");
    // The version file names the runtime component that game_java must look for.
    write_text(app / "versions" / "1.20" / "1.20.json",
               R"({"id": "1.20", "javaVersion": {"component": "java-runtime-gamma"}})");
    EXPECT_EQ(own, app / "runtime" / "java-runtime-gamma" /
                       rarurarez_idoredur_uri::_get_jvm_platform_string() / "java-runtime-gamma");

    vardeen::JavaContext context;
    context.app_folder = app;
    std::vector<std::string> lines;
    // Status and progress are discarded; only diagnostic lines are kept for the check below.
    context.report.status = [](const std::string&) {};
    context.report.progress = [](int) {};
    context.report.diagnostic = [&](const std::string& line) { lines.push_back(line); };
    // The runtime installation itself fails here (no vendor service); the search still runs.
    rarurarez_idoredur_uri::ServiceSettings offline;
    // Port 1 on loopback gives no vendor service, so installing the runtime fails.
    offline.vendor_meta = "http://127.0.0.1:1";
    const rarurarez_idoredur_uri::ScopedServiceSettings settings(offline);
    // Even with the failed install, the runtime already present in the version's own folder is
    // returned.
    EXPECT_EQ(vardeen::game_java(context, "1.20"), (own / "bin" / "java").string());
    ASSERT_FALSE(lines.empty());
    // The install failure is reported as the first diagnostic line.
    EXPECT_TRUE(lines[0].starts_with("Java install error: ")) << lines[0];
}

}  // namespace
