/*
 * Checks the library's exception types in three ways: the exact message each one gives, whether it
 * derives from InvalidValueError or SecurityError, and that its constructor arguments are stored
 * in public fields. The first test is table-driven: each case throws from a lambda and the loop
 * catches it as the base Error. The last test throws on a worker thread, carries the exception out
 * through an exception_ptr, and rethrows it to show the derived type and fields survive.
 */
#include "rarurarez_idoredur_uri/exceptions.hpp"

#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace rarurarez_idoredur_uri {
namespace {

// raise must throw; text is the expected what(), and the two flags say which of the two base
// classes the type must derive from.
struct ErrorCase {
    std::string name;
    std::function<void()> raise;
    std::string text;
    bool invalid_value;
    bool security;
};

// InvalidRefreshToken has an empty message. ExternalProgramError's message is the command joined
// with spaces and leaves out the output. Of these cases, only FileOutsideMinecraftDirectory and
// InvalidChecksum count as SecurityError, besides SecurityError itself.
std::vector<ErrorCase> error_cases() {
    return {
        {"VersionNotFound", [] { throw VersionNotFound("1.21.1"); }, "Version 1.21.1 was not found",
         true, false},
        {"VersionNotFoundEmpty", [] { throw VersionNotFound(""); }, "Version  was not found", true,
         false},
        {"UnsupportedVersion", [] { throw UnsupportedVersion("b1.7.3"); },
         "Version b1.7.3 is not supported", true, false},
        {"InvalidRefreshToken", [] { throw InvalidRefreshToken(); }, "", true, false},
        {"InvalidVanillaLauncherProfile",
         [] { throw InvalidVanillaLauncherProfile(VanillaLauncherProfile().set_name("x")); },
         "Invalid VanillaLauncherProfile", true, false},
        {"ExternalProgramError",
         [] {
             throw ExternalProgramError({"java", "-jar", "installer.jar"}, "", "");
         },
         "External program failed: java -jar installer.jar", false, false},
        {"SecurityError", [] { throw SecurityError("Code", "some text"); }, "some text", false,
         true},
        {"FileOutsideMinecraftDirectory",
         [] { throw FileOutsideMinecraftDirectory("/games/mc2/a.jar", "/games/mc"); },
         "Tried to place /games/mc2/a.jar outside /games/mc", false, true},
        {"InvalidChecksum",
         [] { throw InvalidChecksum("https://h/a.jar", "/mc/a.jar", "aa", "bb"); },
         "/mc/a.jar has the wrong Checksum (expected aa got bb)", false, true},
        {"AzureAppNotPermitted", [] { throw AzureAppNotPermitted(); },
         "It looks like your Azure App don't have the Permission to use the Minecraft API. Take a "
         "look at the Documentation for more Information.",
         false, false},
        {"PlatformNotSupported", [] { throw PlatformNotSupported(); },
         "Your Platform is not supported", false, false},
        {"AccountNotOwnMinecraft", [] { throw AccountNotOwnMinecraft(); },
         "This Account does not own Minecraft", false, false},
    };
}

TEST(ExceptionsTest, TextsAndPlaceInTheTree) {
    for (const auto& c : error_cases()) {
        SCOPED_TRACE(c.name);
        try {
            c.raise();
            FAIL() << "nothing thrown";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), c.text);
            // A pointer dynamic_cast gives null rather than throwing when the type doesn't match,
            // so each flag can be compared directly.
            EXPECT_EQ(dynamic_cast<const InvalidValueError*>(&e) != nullptr, c.invalid_value);
            EXPECT_EQ(dynamic_cast<const SecurityError*>(&e) != nullptr, c.security);
        }
    }
}

TEST(ExceptionsTest, FieldsHoldTheArguments) {
    const VersionNotFound missing("1.8.9");
    EXPECT_EQ(missing.version, "1.8.9");
    EXPECT_EQ(missing.msg, missing.what());
    const UnsupportedVersion unsupported("1.2");
    EXPECT_EQ(unsupported.msg, unsupported.what());

    const FileOutsideMinecraftDirectory outside("/p", "/mc");
    EXPECT_EQ(outside.code, "FileOutsideMinecraftDirectory");
    EXPECT_EQ(outside.message, outside.what());
    EXPECT_EQ(outside.path, "/p");
    EXPECT_EQ(outside.minecraft_directory, "/mc");

    const InvalidChecksum checksum("https://h/x", "/mc/x", "e", "a");
    EXPECT_EQ(checksum.code, "InvalidChecksum");
    EXPECT_EQ(checksum.message, checksum.what());
    EXPECT_EQ(checksum.url, "https://h/x");
    EXPECT_EQ(checksum.expected_checksum, "e");
    EXPECT_EQ(checksum.actual_checksum, "a");
    // rfind from position 0 matches only at the start, so this checks that the message begins with
    // the local file path.
    EXPECT_EQ(std::string(checksum.what()).rfind("/mc/x", 0), 0u);

    // Raw output bytes stay undecoded, NUL and non-UTF-8 bytes included.
    const std::string raw("\x00\xff\xfe out", 7);
    const ExternalProgramError program({"a", "b"}, raw, "err");
    EXPECT_EQ(program.stdout_bytes, raw);
    EXPECT_EQ(program.stderr_bytes, "err");
    EXPECT_EQ(program.command, (std::vector<std::string>{"a", "b"}));

    const InvalidVanillaLauncherProfile profile(VanillaLauncherProfile().set_name("Mine"));
    EXPECT_EQ(profile.profile.name(), "Mine");
}

TEST(ExceptionsTest, TravelsIntactAcrossThreads) {
    std::exception_ptr caught;
    std::thread worker([&] {
        try {
            throw InvalidChecksum("https://h/lib.jar", "/mc/lib.jar", "e1", "a1");
        } catch (...) {
            // current_exception keeps the thrown object alive after the catch block and the thread
            // end.
            caught = std::current_exception();
        }
    });
    // Joining before reading caught makes the worker's write visible to this thread.
    worker.join();
    ASSERT_TRUE(caught);
    try {
        std::rethrow_exception(caught);
    } catch (const SecurityError& e) {
        EXPECT_EQ(e.code, "InvalidChecksum");
        // A reference dynamic_cast throws bad_cast if the object is not an InvalidChecksum, which
        // would fail the test.
        const auto& checksum = dynamic_cast<const InvalidChecksum&>(e);
        EXPECT_EQ(checksum.url, "https://h/lib.jar");
        EXPECT_EQ(checksum.actual_checksum, "a1");
        EXPECT_NE(std::string(e.what()).find("Checksum"), std::string::npos);
    }
}

}  // namespace
}  // namespace rarurarez_idoredur_uri
