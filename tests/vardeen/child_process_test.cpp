/*
 * Checks that install_child_process_policy changes how support::run_process starts children: after
 * it runs, each child leads its own session and reads standard input from /dev/null.
 */
#include <string>

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/text.hpp"
#include "vardeen/child_process.hpp"

namespace {

// The child's process id, its session id and what its standard input is.
struct Seen {
    std::string pid, session, input;
};

// The shell prints its own pid, its session id from ps and the target of fd 0. ps pads its output,
// so the first two lines are trimmed; the input line is compared untrimmed. On a wrong line count,
// the failure is recorded and an empty Seen is returned.
Seen run_probe() {
    const auto result =
        support::run_process({"sh", "-c", "echo $$; ps -o sid= -p $$; readlink /proc/self/fd/0"});
    const auto lines = support::split_lines(result.output);
    EXPECT_EQ(lines.size(), 3u) << result.output;
    if (lines.size() != 3) {
        return {};
    }
    return {std::string(support::trim(lines[0])), std::string(support::trim(lines[1])),
            std::string(lines[2])};
}

TEST(ChildProcessPolicy, ChildrenLeadTheirOwnSessionWithoutInput) {
    const Seen before = run_probe();
    // This baseline shows that a child is not a session leader without the policy, so the later
    // equality can only come from the policy.
    EXPECT_NE(before.pid, before.session);
    vardeen::install_child_process_policy();
    const Seen after = run_probe();
    EXPECT_EQ(after.pid, after.session);
    EXPECT_EQ(after.input, "/dev/null");
    // An empty policy is installed so that later tests in the same process get ordinary children.
    support::set_child_policy({});
}

}  // namespace
