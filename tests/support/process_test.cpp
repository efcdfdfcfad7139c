#include "support/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <system_error>

#include <gtest/gtest.h>

#include "support/text.hpp"
#include "test_paths.hpp"

namespace {

using support::ProcessOptions;
using support::run_process;

TEST(Process, ExitCodeAndOutput) {
    const std::vector<std::string> script = {"sh", "-c", "echo out; echo err >&2; exit 3"};
    const auto merged = run_process(script);
    EXPECT_EQ(merged.exit_code, 3);
    EXPECT_EQ(merged.output, "out\nerr\n");
    EXPECT_EQ(merged.error_output, "");

    ProcessOptions separate;
    separate.merge_stderr = false;
    const auto split = run_process(script, separate);
    EXPECT_EQ(split.output, "out\n");
    EXPECT_EQ(split.error_output, "err\n");

    EXPECT_EQ(run_process({"sh", "-c", "kill -9 $$"}).exit_code, -9);
    // Large output does not block on a full pipe.
    EXPECT_EQ(run_process({"sh", "-c", "head -c 1000000 /dev/zero"}).output.size(), 1000000U);
}

// Arguments reach the program unchanged: no shell splits or expands them.
TEST(Process, ArgumentsWorkingFolderAndEnvironment) {
    const auto printed = run_process({"printf", "%s|", "a b", "$HOME", "*", "'q'"});
    EXPECT_EQ(printed.output, "a b|$HOME|*|'q'|");

    test_support::TempDir dir;
    ProcessOptions options;
    options.working_directory = dir.path();
    options.extra_environment = {{"VARDEEN_PROBE", "ж value"}, {"HOME", "/nowhere"}};
    const auto result =
        run_process({"sh", "-c", "pwd; printf '%s|%s' \"$VARDEEN_PROBE\" \"$HOME\""}, options);
    EXPECT_EQ(result.output,
              std::filesystem::canonical(dir.path()).string() + "\nж value|/nowhere");

    EXPECT_EQ(run_process({"cat"}).output, "");  // standard input is empty, not inherited
}

// A program path with a separator is taken from this process's working folder, also when the
// child is to run in another one; a bare name is still searched on PATH.
TEST(Process, RelativeProgramPathsFromTheCallersFolder) {
    namespace fs = std::filesystem;
    const test_support::TempDir dir;
    const test_support::TempDir elsewhere;
    test_support::write_text(dir / "jre" / "bin" / "tool", "#!/bin/sh\necho \"ran in $(pwd)\"\n");
    fs::permissions(dir / "jre" / "bin" / "tool", fs::perms::owner_all);
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    const std::string expected = "ran in " + fs::canonical(elsewhere.path()).string() + "\n";
    ProcessOptions options;
    options.working_directory = elsewhere.path();
    for (const std::string program : {"jre/bin/tool", "./jre/bin/tool"}) {
        SCOPED_TRACE(program);
        try {
            EXPECT_EQ(run_process({program}, options).output, expected);
            auto child = support::spawn_piped({program}, {.working_directory = elsewhere.path()});
            std::string output;
            while (child.read(output, nullptr)) {
            }
            EXPECT_EQ(child.wait(), 0);
            EXPECT_EQ(output, expected);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
    EXPECT_EQ(run_process({"sh", "-c", "echo found"}, options).output, "found\n");
    fs::current_path(previous);
}

TEST(Process, MissingProgramAndTimeout) {
    for (const std::string program : {"vardeen-no-such-program", "/no/such/dir/java"}) {
        try {
            run_process({program, "-version"});
            FAIL() << "no error for " << program;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory) << program;
        }
    }
    // A child that would sleep a minute is ended at its limit, not awaited: the bound is far
    // from both the limit on a busy machine and the minute.
    ProcessOptions options;
    options.timeout = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(run_process({"sleep", "60"}, options), support::ProcessTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // A program that ends within its limit is not cut off; a busy machine may take a while to
    // start it.
    options.timeout = std::chrono::seconds(60);
    EXPECT_EQ(run_process({"true"}, options).exit_code, 0);
}

}  // namespace

namespace {

// The process-wide policy reaches every later child: with a new session the child leads it.
TEST(Process, ChildPolicyStartsANewSession) {
    const std::vector<std::string> probe = {"sh", "-c", "cut -d' ' -f6 /proc/$$/stat; echo $$"};
    const auto session_of = [&] {
        const auto printed = support::run_process(probe).output;
        const auto newline = printed.find('\n');
        return std::pair{std::stol(printed.substr(0, newline)),
                         std::stol(printed.substr(newline + 1))};
    };
    const auto before = session_of();
    EXPECT_NE(before.first, before.second);

    support::set_child_policy({.new_session = true});
    const auto after = session_of();
    support::set_child_policy({});
    EXPECT_EQ(after.first, after.second);
}

}  // namespace

namespace {

// A spawned child runs on its own: both streams arrive through one pipe, it leads its own
// session whatever the process-wide policy says, and its input is empty.
TEST(Process, SpawnedChildPipesBothStreams) {
    auto child = support::spawn_piped(
        {"sh", "-c", "echo out; echo err >&2; cat; cut -d' ' -f6 /proc/$$/stat; echo $$; exit 3"});
    std::string output;
    while (child.read(output, nullptr)) {
    }
    EXPECT_EQ(child.wait(), 3);
    const auto lines = support::split_lines(output);
    ASSERT_EQ(lines.size(), 4u) << output;
    EXPECT_EQ(lines[0], "out");
    EXPECT_EQ(lines[1], "err");
    EXPECT_EQ(lines[2], lines[3]);

    EXPECT_THROW(support::spawn_piped({"vardeen-no-such-program"}), support::ProgramNotFound);
    EXPECT_THROW(run_process({"/no/such/java"}), support::ProgramNotFound);

    // A reader can be stopped while the child stays silent.
    auto quiet = support::spawn_piped({"sleep", "5"});
    std::string nothing;
    EXPECT_FALSE(quiet.read(nothing, [] { return true; }));
    ::kill(quiet.pid(), SIGKILL);
    EXPECT_EQ(quiet.wait(), -SIGKILL);
}

// Without capture the child writes straight to this process's streams; the checked form names
// the command and the status of a failure.
TEST(Process, UncapturedOutputAndCheckedStatus) {
    ProcessOptions inherit;
    inherit.capture_output = false;
    testing::internal::CaptureStdout();
    const auto printed = run_process({"sh", "-c", "echo to-parent; exit 4"}, inherit);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to-parent\n");
    EXPECT_EQ(printed.exit_code, 4);
    EXPECT_EQ(printed.output, "");

    EXPECT_EQ(support::run_checked_process({"sh", "-c", "echo fine"}).output, "fine\n");
    try {
        support::run_checked_process({"sh", "-c", "echo partial; exit 2"});
        FAIL() << "no error for a failing program";
    } catch (const support::ProcessFailed& failed) {
        EXPECT_EQ(failed.exit_code, 2);
        EXPECT_EQ(failed.command, (std::vector<std::string>{"sh", "-c", "echo partial; exit 2"}));
        EXPECT_EQ(failed.output, "partial\n");
        EXPECT_STREQ(failed.what(), "The program sh ended with exit status 2");
    }
}

}  // namespace

namespace {

// A child keeps its standard streams and no other descriptor of this process, not even one
// opened without close-on-exec (as some libraries open theirs). The child lists its own.
TEST(Process, ChildrenReceiveNoDescriptorButTheStandardStreams) {
    const test_support::TempDir dir;
    test_support::write_text(dir / "held", "");
    const int held_file = ::open((dir / "held").c_str(), O_RDONLY);
    int held_pipe[2] = {-1, -1};
    ASSERT_GE(held_file, 0);
    ASSERT_EQ(::pipe(held_pipe), 0);
    const std::string here = std::filesystem::current_path().string();
    const std::vector<std::string> listing = {
        "find", "/proc/self/fd/", "-mindepth", "1", "-maxdepth", "1", "-printf", "%f %l\n"};
    const struct {
        const char* name;
        std::function<std::string()> run;
    } starters[] = {
        {"run_process", [&] { return run_process(listing).output; }},
        {"spawn_piped",
         [&] {
             auto child = support::spawn_piped(listing);
             std::string output;
             while (child.read(output, nullptr)) {
             }
             child.wait();
             return output;
         }},
    };
    for (const auto& starter : starters) {
        SCOPED_TRACE(starter.name);
        const std::string output = starter.run();
        EXPECT_NE(output.find("0 /dev/null\n"), std::string::npos) << output;
        // Above the standard streams: only what the listing opens itself (its working folder,
        // the folder it lists).
        for (const auto line : support::split_lines(output)) {
            const std::size_t blank = line.find(' ');
            const std::string_view target = line.substr(blank + 1);
            if (std::stoi(std::string(line.substr(0, blank))) > 2) {
                EXPECT_TRUE(target.starts_with("/proc/") || target == here) << output;
            }
        }
    }
    for (const int fd : {held_file, held_pipe[0], held_pipe[1]}) {
        ::close(fd);
    }
}

}  // namespace
