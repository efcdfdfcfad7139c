/*
 * Tests for the startup check. parse_version turns a JSON version into a VersionTuple, and is_set
 * applies the backend's truthiness. check_startup combines a policy source and a manifest source
 * with the launcher's own version into success, message and data. StartupWorker runs the check on
 * its thread and reports it through one finished signal.
 */
#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "vardeen/ui/startup_worker.hpp"

namespace {

using vardeen::ui::check_startup;
using vardeen::ui::Json;
using vardeen::ui::parse_version;
using vardeen::ui::VersionTuple;

// A string splits on dots, each part trimmed and read as a signed integer; any empty or
// non-numeric part turns the whole result into {0}. A number gives its digits around the point,
// 1.5 giving {1, 5}; null, booleans and arrays give {0}.
TEST(ParseVersion, ReadsNumbersOrGivesZero) {
    const struct {
        Json input;
        VersionTuple expected;
    } cases[] = {
        {"1.1.4", {1, 1, 4}},
        {" 2.0 ", {2, 0}},
        {"2. 0", {2, 0}},
        {"+1.-2", {1, -2}},
        {"1.1.10", {1, 1, 10}},
        {2, {2}},
        {1.5, {1, 5}},
        {"1.2-beta", {0}},
        {"1..2", {0}},
        {"", {0}},
        {"1.", {0}},
        {nullptr, {0}},
        {true, {0}},
        {Json::array({1}), {0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_version(c.input), c.expected) << c.input.dump();
    }
}

// Null, false, zero, and the empty string, array and object are unset; anything else is set,
// including the string "false", -1 and an array holding a zero.
TEST(IsSet, FollowsTheBackendsTruth) {
    EXPECT_FALSE(vardeen::ui::is_set(nullptr));
    EXPECT_FALSE(vardeen::ui::is_set(false));
    EXPECT_FALSE(vardeen::ui::is_set(0));
    EXPECT_FALSE(vardeen::ui::is_set(0.0));
    EXPECT_FALSE(vardeen::ui::is_set(""));
    EXPECT_FALSE(vardeen::ui::is_set(Json::array()));
    EXPECT_FALSE(vardeen::ui::is_set(Json::object()));
    EXPECT_TRUE(vardeen::ui::is_set("false"));
    EXPECT_TRUE(vardeen::ui::is_set(-1));
    EXPECT_TRUE(vardeen::ui::is_set(Json::array({0})));
}

// Runs check_startup against launcher version 1.1.4, with both sources returning the given values;
// a null out-pointer skips that output.
Json run_check(Json policy, Json manifest = Json::array(), bool* success = nullptr,
               QString* message = nullptr) {
    const auto result = check_startup([&] { return policy; }, [&] { return manifest; }, "1.1.4");
    if (success != nullptr) {
        *success = result.success;
    }
    if (message != nullptr) {
        *message = result.message;
    }
    return result.data;
}

TEST(StartupCheck, DecidesTheUpdateFromVersions) {
    const struct {
        Json min_version;
        Json version;
        bool mandatory;
        bool show_update;
    } cases[] = {
        {"1.2.0", "1.3.0", true, true},      {"1.0.0", "1.1.5", false, true},
        {"1.0.0", "1.1.4", false, false},    {"1.0.0", "1.1.10", false, true},
        {"1.0.0", "1.1.4.0", false, true},   {"1.0.0", "1.1", false, false},
        {"abc", "1.1.5", false, true},       {"", "2.0", false, true},
        {nullptr, "2.0", false, true},       {"2.0", nullptr, true, true},
        {"1.0.0", "nonsense", false, false},
    };
    for (const auto& c : cases) {
        bool success = false;
        const Json data =
            run_check({{"allowed", true}, {"min_version", c.min_version}, {"version", c.version}},
                      Json::array(), &success);
        ASSERT_TRUE(success);
        EXPECT_EQ(data["config"]["mandatory"], c.mandatory) << c.min_version << " " << c.version;
        EXPECT_EQ(data["config"]["show_update"], c.show_update)
            << c.min_version << " " << c.version;
    }
}

// The policy's own mandatory and show_update are replaced by the computed ones, while other keys
// such as changelog pass through and the manifest source's value lands under "manifest".
TEST(StartupCheck, TheBackendsOwnFlagsNeverReachTheWindow) {
    const Json data = run_check({{"min_version", "1.1.4"},
                                 {"version", "1.1.4"},
                                 {"mandatory", true},
                                 {"show_update", true},
                                 {"changelog", "kept"}});
    EXPECT_EQ(data["config"]["mandatory"], false);
    EXPECT_EQ(data["config"]["show_update"], false);
    EXPECT_EQ(data["config"]["changelog"], "kept");
    EXPECT_EQ(data["manifest"], Json::array());
}

// Only an "allowed" key that is present and not set denies; a missing key or the string "no"
// allows. A denial takes disallow_message or the default text and leaves data an empty object.
TEST(StartupCheck, AllowedCases) {
    const struct {
        Json policy;
        bool success;
        const char* message;
    } cases[] = {
        {{{"allowed", false}, {"disallow_message", "Closed for maintenance"}},
         false,
         "Closed for maintenance"},
        {{{"allowed", 0}, {"disallow_message", "zero"}}, false, "zero"},
        {{{"allowed", ""}, {"disallow_message", "empty"}}, false, "empty"},
        {{{"allowed", nullptr}}, false, "Доступ до лаунчера закрито сервером."},
        {{{"allowed", false}}, false, "Доступ до лаунчера закрито сервером."},
        {{{"version", "1.0"}}, true, ""},
        {{{"allowed", "no"}}, true, ""},
        {{{"allowed", 1}}, true, ""},
    };
    for (const auto& c : cases) {
        // Starting from the opposite of the expected value shows whether run_check wrote the
        // result at all.
        bool success = !c.success;
        QString message;
        const Json data = run_check(c.policy, Json::array(), &success, &message);
        EXPECT_EQ(success, c.success) << c.policy.dump();
        EXPECT_EQ(message.toStdString(), c.message) << c.policy.dump();
        if (!c.success) {
            EXPECT_EQ(data, Json::object());
        }
    }
}

// An exception from a source is caught, and its what() text becomes the message.
TEST(StartupCheck, ASourceThatThrowsFailsWithItsText) {
    const auto result = check_startup([]() -> Json { throw std::runtime_error("boom"); },
                                      [] { return Json::array(); }, "1.1.4");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "boom");
}

TEST(StartupWorker, DeliversOneResultOnTheReceiversThread) {
    const Json manifest = Json::array({{{"path", "a"}, {"hash", "b"}}});
    vardeen::ui::StartupWorker worker({[] {
                                           return Json{{"version", "9.0"}};
                                       },
                                       [manifest] { return manifest; }});
    QObject receiver;
    int calls = 0;
    std::optional<Json> received;
    // The queued connection delivers finished through the receiver's event loop, so the slot runs
    // on the test's thread, not on the worker's.
    QObject::connect(
        &worker, &vardeen::ui::StartupWorker::finished, &receiver,
        [&](bool success, const QString&, const Json& data) {
            ++calls;
            EXPECT_TRUE(success);
            EXPECT_EQ(QThread::currentThread(), receiver.thread());
            received = data;
        },
        Qt::QueuedConnection);
    worker.start();
    QElapsedTimer clock;
    clock.start();
    // Pumps events for up to 30 seconds, because a queued signal arrives only while events are
    // processed.
    while (!received && clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    worker.wait();
    // Processing events again after wait() delivers anything queued late, so a second emission
    // would show up as calls == 2.
    QCoreApplication::processEvents();
    ASSERT_TRUE(received);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ((*received)["config"]["show_update"], true);
    EXPECT_EQ((*received)["manifest"], manifest);
}

}  // namespace
