#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/self_replace.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

// Folder and file names that would run code if they reached a shell or PowerShell unquoted.
const char* const kHostileNames[] = {
    "plain",
    "with blank",
    "it's",
    "$(touch pwned)",
    "`touch pwned`",
    "$env:TEMP; rm -rf x",
    "-dash",
    "quote\"inside",
    "line\nbreak",
    "\xE2\x80\x99"
    "curly",  // U+2019, a single quote to PowerShell
};

TEST(PowerShellLiteral, DoublesEverySingleQuote) {
    const struct {
        std::string text;
        std::string literal;
    } cases[] = {
        {"C:\\Users\\a\\Vardeen.exe", "'C:\\Users\\a\\Vardeen.exe'"},
        {"it's", "'it''s'"},
        {"''", "''''''"},
        {"$(calc)`n$x", "'$(calc)`n$x'"},
        {"a\xE2\x80\x98"
         "b\xE2\x80\x9B",
         "'a\xE2\x80\x98\xE2\x80\x98"
         "b\xE2\x80\x9B\xE2\x80\x9B'"},
        {"\xE2\x80\x9C", "'\xE2\x80\x9C'"},  // a double curly quote is plain
        {"", "''"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::powershell_literal(c.text), c.literal) << c.text;
    }
}

// The staged file goes only after a copy that worked; the launcher starts either way, so a
// locked executable leaves the old launcher running rather than none.
TEST(PowerShellScript, PassesPathsAsLiteralsAndRestartsAfterTheCopyWhateverItsOutcome) {
    const std::string script = platform::powershell_replace_script(4242, "C:\\Temp\\it's $(x).exe",
                                                                   "C:\\Games\\Vardeen `y`.exe");
    EXPECT_EQ(script,
              "$launcherPid = 4242; try { Wait-Process -Id $launcherPid -Timeout 15 -ErrorAction "
              "SilentlyContinue } catch {}; Start-Sleep -Seconds 1; try { Copy-Item -LiteralPath "
              "'C:\\Temp\\it''s $(x).exe' -Destination 'C:\\Games\\Vardeen `y`.exe' -Force "
              "-ErrorAction Stop; Remove-Item -LiteralPath 'C:\\Temp\\it''s $(x).exe' -Force "
              "-ErrorAction SilentlyContinue } catch {}; Start-Process "
              "-FilePath 'C:\\Games\\Vardeen `y`.exe'");
    const auto command = platform::powershell_command(script);
    ASSERT_EQ(command.size(), 8u);
    EXPECT_EQ(command[0], "powershell");
    EXPECT_EQ(command[6], "-Command");
    EXPECT_EQ(command[7], script);
    // Every hostile name stays inside its quotes: removing the literals leaves no path text.
    for (const char* name : kHostileNames) {
        const std::string s = platform::powershell_replace_script(1, name, name);
        const std::string literal = platform::powershell_literal(name);
        std::string rest = s;
        for (std::size_t at; (at = rest.find(literal)) != std::string::npos;) {
            rest.erase(at, literal.size());
        }
        EXPECT_EQ(rest.find(name), std::string::npos) << name;
    }
}

TEST(WindowsCommandLine, QuotesLikeTheCRuntime) {
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"a", "b c", ""}, "a \"b c\" \"\""}, {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
        {{"C:\\dir\\"}, "C:\\dir\\"},         {{"C:\\my dir\\"}, "\"C:\\my dir\\\\\""},
        {{"a\\\\\"b"}, "a\\\\\\\\\\\"b"},     {{"tab\there"}, "\"tab\there\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::windows_command_line(c.args), c.line);
    }
}

// An already ended process: the helper does not wait for it.
long long ended_process_id() {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

bool wait_for_file(const fs::path& path) {
    for (int i = 0; i < 1000 && !fs::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fs::exists(path);
}

TEST(PosixSelfReplacement, ReplacesAndRestartsWhateverThePathsHold) {
    for (const char* name : kHostileNames) {
        SCOPED_TRACE(name);
        const TempDir tmp;
        const fs::path folder = tmp / name;
        fs::create_directories(folder);
        const fs::path target = folder / (std::string(name) + "-launcher");
        const fs::path staged = tmp / (std::string(name) + "-new");
        const fs::path marker = tmp / "started";
        write_text(target, "old");
        // The new program records that it ran, with its own path.
        write_text(staged, "#!/bin/sh\nprintf '%s' \"$0\" > '" + marker.string() +
                               ".part' && mv '" + marker.string() + ".part' '" + marker.string() +
                               "'\n");

        platform::start_self_replacement(staged, target, ended_process_id());

        ASSERT_TRUE(wait_for_file(marker));
        EXPECT_EQ(read_text(marker), target.string());
        EXPECT_EQ(read_text(target).substr(0, 9), "#!/bin/sh");
        EXPECT_FALSE(fs::exists(staged));
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
                  fs::perms(0755) & fs::perms::all);
        EXPECT_FALSE(fs::exists(tmp / "pwned"));
        EXPECT_FALSE(fs::exists(folder / "pwned"));
        // Only the target remains in its folder (no staged copy left behind).
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
}

TEST(PosixSelfReplacement, AFailedCopyStartsTheOldLauncherAndKeepsTheNewFile) {
    const TempDir tmp;
    const fs::path folder = tmp / "game dir";
    fs::create_directories(folder);
    const fs::path target = folder / "launcher";
    const fs::path marker = tmp / "started";
    write_text(target, "#!/bin/sh\nprintf 'old launcher' > '" + marker.string() + ".part' && mv '" +
                           marker.string() + ".part' '" + marker.string() + "'\n");
    fs::permissions(target, fs::perms(0755));
    // A folder cannot be copied as a file, whoever runs the test (root included).
    const fs::path staged = tmp / "new";
    fs::create_directories(staged / "inside");

    platform::start_self_replacement(staged, target, ended_process_id());

    ASSERT_TRUE(wait_for_file(marker));
    EXPECT_EQ(read_text(marker), "old launcher");
    EXPECT_TRUE(read_text(target).starts_with("#!/bin/sh\nprintf 'old launcher'"));
    EXPECT_TRUE(fs::exists(staged / "inside"));
    // No half copy is left beside the launcher.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// The helper, and so the launcher it starts, keeps no descriptor of this process beyond the
// standard streams, not even one opened without close-on-exec.
TEST(PosixSelfReplacement, TheRestartedLauncherHoldsNoDescriptorOfTheOldOne) {
    const TempDir tmp;
    const fs::path target = tmp / "launcher";
    const fs::path staged = tmp / "new";
    const fs::path marker = tmp / "descriptors";
    write_text(target, "old");
    write_text(staged,
               "#!/bin/sh\nfind /proc/self/fd/ -mindepth 1 -maxdepth 1 -printf '%l\\n' > '" +
                   marker.string() + ".part' && mv '" + marker.string() + ".part' '" +
                   marker.string() + "'\n");
    write_text(tmp / "held", "");
    const int held = ::open((tmp / "held").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);

    platform::start_self_replacement(staged, target, ended_process_id());
    ::close(held);

    ASSERT_TRUE(wait_for_file(marker));
    const std::string listed = read_text(marker);
    EXPECT_NE(listed.find("/proc/"), std::string::npos) << listed;  // the listing's own
    EXPECT_EQ(listed.find((tmp / "held").string()), std::string::npos) << listed;
}

TEST(PosixSelfReplacement, AMissingNewFileLeavesTheTargetAndStartsNoHelper) {
    const TempDir tmp;
    const fs::path target = tmp / "launcher";
    write_text(target, "old");
    const fs::path staged = tmp / "missing-new";
    write_text(staged, "new");
    fs::remove(staged);
    EXPECT_THROW(platform::start_self_replacement(staged, target, ended_process_id()),
                 std::system_error);
    EXPECT_EQ(read_text(target), "old");
}

}  // namespace
