#include "support/files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;

std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

TEST(AtomicWrite, CreatesAndReplacesKeepingPermissions) {
    test_support::TempDir dir;
    const auto target = dir / "config.json";
    support::atomic_write(target, "first");
    EXPECT_EQ(support::read_file(target), "first");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    support::atomic_write(target, std::string("sec\0ond", 7));
    EXPECT_EQ(support::read_file(target), std::string("sec\0ond", 7));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(entries_in(dir.path()), 1U);
}

TEST(AtomicWrite, FailureLeavesTheOldTargetAndNoLeftovers) {
    test_support::TempDir dir;
    // A folder in the target's place cannot be replaced by a file.
    fs::create_directory(dir / "taken");
    test_support::write_text(dir / "taken" / "inside", "old");
    EXPECT_THROW(support::atomic_write(dir / "taken", "new"), fs::filesystem_error);
    EXPECT_EQ(test_support::read_text(dir / "taken" / "inside"), "old");
    EXPECT_EQ(entries_in(dir.path()), 1U);

    EXPECT_THROW(support::atomic_write(dir / "no-such-folder" / "a", "x"), fs::filesystem_error);

    // A streamed write abandoned halfway leaves the old file as it was.
    test_support::write_text(dir / "data.bin", "old content");
    {
        support::PendingFile pending(dir / "data.bin");
        pending.write("half of the new");
        EXPECT_TRUE(fs::exists(pending.temporary_path()));
    }
    EXPECT_EQ(test_support::read_text(dir / "data.bin"), "old content");
    EXPECT_EQ(entries_in(dir.path()), 2U);
}

TEST(AtomicCopy, ReplacesInOneStepAndAFailedCopyLeavesNothing) {
    test_support::TempDir dir;
    const std::string big(3 << 20, 'j');  // several pieces
    test_support::write_text(dir / "source.jar", big);
    support::atomic_copy(dir / "source.jar", dir / "copy.jar");
    EXPECT_EQ(support::read_file(dir / "copy.jar"), big);

    // A source that breaks off while it is read (here at once: an I/O error) leaves neither a
    // truncated target nor a temporary file, and an older target as it was.
    fs::create_symlink("/proc/self/mem", dir / "broken.jar");
    EXPECT_THROW(support::atomic_copy(dir / "broken.jar", dir / "new.jar"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(dir / "new.jar"));
    EXPECT_THROW(support::atomic_copy(dir / "broken.jar", dir / "copy.jar"), fs::filesystem_error);
    EXPECT_EQ(support::read_file(dir / "copy.jar"), big);
    EXPECT_EQ(entries_in(dir.path()), 3U);
}

TEST(ReadFile, ErrorNamesThePath) {
    test_support::TempDir dir;
    try {
        support::read_file(dir / "absent.json");
        FAIL() << "no error";
    } catch (const fs::filesystem_error& error) {
        EXPECT_NE(std::string(error.what()).find("absent.json"), std::string::npos);
    }
    EXPECT_THROW(support::read_file(dir.path()), fs::filesystem_error);
}

}  // namespace
