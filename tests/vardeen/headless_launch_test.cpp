// The window-less launch program, run as the player runs it: a copy of it beside a config.json
// of its own, talking to a loopback backend.

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fakes/fake_backend.hpp"
#include "platform/os.hpp"
#include "support/json.hpp"
#include "support/process.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using fakes::Reply;
using support::Json;

// Every configuration value is kept as the file holds it; a nickname that is no text is none set,
// so the program plays under its own name instead of ending on the value's type.
TEST(HeadlessLaunch, ANicknameOfAnyTypeIsTakenAsTheWindowTakesIt) {
    const fs::path program = platform::executable_path().parent_path() / "vardeen_headless";
    ASSERT_TRUE(fs::exists(program)) << program;
    fakes::FakeBackend backend;
    backend.reply_action("execution_params", Reply::json(403, R"({"detail": "Banned"})"));

    const struct {
        const char* name;
        Json nickname;
        const char* sent;
    } rows[] = {
        {"null", nullptr, "Player"},
        {"a number", 42, "Player"},
        {"an object", Json{{"name", "Steve"}}, "Player"},
        {"a text", "Steve", "Steve"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const test_support::TempDir exe;
        fs::copy_file(program, exe / "vardeen_headless");
        test_support::write_text(exe / "config.json", Json{{"nickname", row.nickname}}.dump());
        backend.server().clear_requests();

        support::ProcessOptions options;
        options.working_directory = exe.path();
        options.extra_environment = {{"VARDEEN_API_BASE", backend.base_url()}};
        options.timeout = std::chrono::seconds(60);
        const auto result =
            support::run_process({(exe / "vardeen_headless").string(), "1.21.1"}, options);

        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_NE(result.output.find("[finished] false Banned"), std::string::npos)
            << result.output;
        ASSERT_EQ(backend.server().request_count(), 1u) << result.output;
        EXPECT_EQ(backend.server().last_request().param("nickname"), row.sent);
        // The file keeps the value as it was.
        EXPECT_EQ(support::read_json_file(exe / "config.json")["nickname"], row.nickname);
    }
}

}  // namespace
