#include "support/stop_scope.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "fakes/zip_builder.hpp"
#include "support/http.hpp"
#include "support/process.hpp"
#include "support/worker_pool.hpp"
#include "support/zip.hpp"
#include "test_paths.hpp"

namespace {

// What a stop scope reaches: the thread's own checks, nested scopes, the tasks it hands to a
// worker pool, its requests and its child programs.
TEST(StopScope, ReachesPoolTasksRequestsAndChildPrograms) {
    EXPECT_FALSE(support::stop_requested());
    EXPECT_FALSE(support::current_stop_hook());
    std::atomic<bool> stop{false};
    {
        const support::StopScope outer([&] { return stop.load(); });
        const support::StopScope inner({});
        EXPECT_FALSE(support::stop_requested());
        support::WorkerPool pool(2);
        stop = true;
        EXPECT_TRUE(support::stop_requested());
        EXPECT_THROW(support::throw_if_stopped(), support::Stopped);
        EXPECT_TRUE(pool.submit([] { return support::stop_requested(); }).get());

        support::http::Session session;
        EXPECT_THROW(session.get("http://127.0.0.1:1/never-sent"), support::http::TransferStopped);
    }
    EXPECT_FALSE(support::stop_requested());
    support::WorkerPool pool(1);
    EXPECT_FALSE(pool.submit([] { return support::stop_requested(); }).get());

    // A running child is ended once its caller asks to stop.
    const test_support::TempDir dir;
    const std::filesystem::path started = dir / "started";
    const support::StopScope scope([&] { return std::filesystem::exists(started); });
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_THROW(
        support::run_process({"sh", "-c", "touch '" + started.string() + "'; exec sleep 60"}),
        support::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
}

// A hook that fails while a child runs: the failure reaches the caller, and the child is ended
// and reaped rather than left running unseen.
TEST(StopScope, AFailingHookLeavesNoChildRunning) {
    struct HookFailed {};
    const test_support::TempDir dir;
    const std::filesystem::path pid_file = dir / "pid";
    const support::StopScope scope([&] {
        if (std::filesystem::exists(pid_file)) {
            throw HookFailed{};
        }
        return false;
    });
    const std::string script = "echo $$ > '" + pid_file.string() + ".part' && mv '" +
                               pid_file.string() + ".part' '" + pid_file.string() +
                               "' && exec sleep 60";
    EXPECT_THROW(support::run_process({"sh", "-c", script}), HookFailed);
    std::ifstream in(pid_file);
    pid_t pid = 0;
    ASSERT_TRUE(in >> pid);
    const bool still_there = ::kill(pid, 0) == 0;
    EXPECT_FALSE(still_there) << "the child " << pid << " was left behind";
    if (still_there) {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

// Unpacking ends at the next piece once its caller asks to stop: what was unpacked stays whole,
// the member under way leaves nothing (not even its temporary file), and the rest is not begun.
// A stop inside one large member is seen there, promptly, not once the member is done.
TEST(StopScope, EndsAnUnpackingArchive) {
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;
    const test_support::TempDir dir;
    {
        std::ofstream out(dir / "runtime.zip", std::ios::binary);
        out << fakes::zip_bytes({{"bin/java", "first"},
                                 {"lib/modules", std::string(std::size_t{48} << 20, 'm')},
                                 {"release", "third"}});
    }
    // Some of the large member written, not yet in place.
    const auto inside_the_large_member = [](const fs::path& folder) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder / "lib", error)) {
            if (entry.path().filename().string().starts_with(".modules.tmp-") &&
                entry.file_size(error) >= (std::uintmax_t{1} << 20)) {
                return true;
            }
        }
        return false;
    };
    const struct {
        const char* name;
        std::function<bool(const fs::path&)> stop;
    } cases[] = {
        {"between members",
         [](const fs::path& folder) { return fs::exists(folder / "bin" / "java"); }},
        {"inside one large member", inside_the_large_member},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        std::optional<Clock::time_point> asked;
        const support::StopScope scope([&] {
            if (!asked && c.stop(folder)) {
                asked = Clock::now();
            }
            return asked.has_value();
        });
        const support::ZipReader reader(dir / "runtime.zip");
        EXPECT_THROW(reader.extract_all(folder, false), support::Stopped);
        ASSERT_TRUE(asked.has_value());
        // Generous: the stop is seen at the next piece, not after the rest of the member.
        EXPECT_LT(Clock::now() - *asked, std::chrono::seconds(2));

        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                left.push_back(fs::relative(entry.path(), folder).generic_string());
            }
        }
        EXPECT_EQ(left, std::vector<std::string>{"bin/java"});
    }
}

}  // namespace
