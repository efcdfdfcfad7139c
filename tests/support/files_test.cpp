#include "support/files.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_paths.hpp"

extern char** environ;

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

// A streamed file stops with "no space" before it takes the reserve, checked every few MiB;
// the temporary file goes and the target stays as it was.
TEST(PendingFile, StopsBeforeTakingTheFreeSpaceReserve) {
    test_support::TempDir dir;
    test_support::write_text(dir / "target.bin", "old");
    const std::uint64_t reserve = support::free_space_reserve();
    support::set_free_space_reserve(std::numeric_limits<std::uint64_t>::max() / 2);
    {
        support::PendingFile file(dir / "target.bin");
        const std::string piece(1 << 20, 'p');
        try {
            for (int i = 0; i < 64; ++i) {
                file.write(piece);
            }
            ADD_FAILURE() << "64 MiB written past the reserve";
        } catch (const fs::filesystem_error& error) {
            // The disk is not full: the text says what is free and what is kept free.
            const std::string text = error.what();
            EXPECT_EQ(error.code(), std::errc::no_space_on_device) << text;
            EXPECT_NE(text.find("target.bin"), std::string::npos) << text;
            EXPECT_NE(text.find(" MiB free, and "), std::string::npos) << text;
            EXPECT_NE(text.find(" MiB are kept free"), std::string::npos) << text;
            EXPECT_EQ(text.find("No space left on device"), std::string::npos) << text;
        }
    }
    support::set_free_space_reserve(reserve);
    EXPECT_EQ(support::read_file(dir / "target.bin"), "old");
    EXPECT_EQ(entries_in(dir.path()), 1U);
}

// What a killed writer leaves is its temporary file, partly written and held by nobody. The
// next run's write into the folder removes it; the temporary file of a writer still at work in
// another process stays, and that writer completes.
TEST(PendingFile, AbandonedTemporaryFilesGoThoseInUseStay) {
    test_support::TempDir dir;
    const auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            found.insert(name.starts_with(".") ? name.substr(0, name.find(".tmp-") + 5) : name);
        }
        return found;
    };
    // Forked writers: no thread runs here, and each ends with _exit (or is killed).
    int ready[2];
    int go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t live = ::fork();
    ASSERT_GE(live, 0);
    if (live == 0) {
        int status = 3;
        try {
            support::PendingFile file(dir / "other.bin");
            file.write("other");
            char signal = 'r';
            if (::write(ready[1], &signal, 1) == 1 && ::read(go[0], &signal, 1) == 1) {
                file.commit(false);
                status = 0;
            }
        } catch (...) {
            status = 2;
        }
        ::_exit(status);
    }
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);

    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        try {
            support::PendingFile file(dir / "target.bin");
            file.write("half of it");
            ::kill(::getpid(), SIGKILL);
        } catch (...) {
        }
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(names(), (std::set<std::string>{".other.bin.tmp-", ".target.bin.tmp-"}));

    support::atomic_write(dir / "target.bin", "whole");
    EXPECT_EQ(names(), (std::set<std::string>{".other.bin.tmp-", "target.bin"}));

    signal = 'g';
    ASSERT_EQ(::write(go[1], &signal, 1), 1);
    ASSERT_EQ(::waitpid(live, &status, 0), live);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(names(), (std::set<std::string>{"other.bin", "target.bin"}));
    EXPECT_EQ(support::read_file(dir / "target.bin"), "whole");
    EXPECT_EQ(support::read_file(dir / "other.bin"), "other");
    for (const int fd : {ready[0], ready[1], go[0], go[1]}) {
        ::close(fd);
    }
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

namespace {

// Links inside the tree and the tree's own root link are removed, never what they point to.
TEST(RemoveTree, RemovesEverythingButFollowsNoLink) {
    test_support::TempDir dir;
    const auto outside = dir / "outside";
    fs::create_directories(outside / "deep");
    test_support::write_text(outside / "deep" / "keep.txt", "keep");

    const auto tree = dir / "tree";
    fs::create_directories(tree / "a" / "b");
    test_support::write_text(tree / "a" / "b" / "file", "x");
    test_support::write_text(tree / "top", "y");
    fs::create_directory_symlink(outside, tree / "a" / "to_outside");
    fs::create_symlink(outside / "deep" / "keep.txt", tree / "file_link");
    fs::create_symlink(dir / "nowhere", tree / "dangling");
    support::remove_tree(tree);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));

    const auto root_link = dir / "root_link";
    fs::create_directory_symlink(outside, root_link);
    support::remove_tree(root_link);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_link)));

    EXPECT_EQ(test_support::read_text(outside / "deep" / "keep.txt"), "keep");
    EXPECT_EQ(entries_in(dir.path()), 1U);
}

TEST(RemoveTree, MissingPathIsAnErrorNamingIt) {
    test_support::TempDir dir;
    try {
        support::remove_tree(dir / "gone");
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), dir / "gone");
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

// The folder lies in the system's temporary location under its prefix, is private, and goes
// with everything in it; a link inside is removed without touching what it points at.
TEST(TemporaryFolder, LivesInTheTemporaryLocationAndIsRemovedWithoutFollowingLinks) {
    test_support::TempDir base;
    test_support::TempDir outside;
    test_support::write_text(outside / "keep.txt", "keep");
    const test_support::ScopedEnv tmpdir("TMPDIR", base.path().string());
    fs::path made;
    {
        const support::TemporaryFolder folder("vardeen-check-");
        made = folder.path();
        EXPECT_EQ(made.parent_path(), base.path());
        EXPECT_TRUE(made.filename().string().starts_with("vardeen-check-"));
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
        test_support::write_text(made / "nested" / "file.jar", "x");
        fs::create_directory_symlink(outside.path(), made / "link");
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(test_support::read_text(outside / "keep.txt"), "keep");
    EXPECT_EQ(entries_in(base.path()), 0U);
}

}  // namespace

namespace {

// What a child started now by any thread holds open: the targets of its descriptors, as the
// child lists them itself once it runs. Started plainly, closing nothing, as every starter other
// than the program's own runner does (a desktop's file opener, a library's).
std::vector<std::string> descriptors_of_a_new_child() {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot make a pipe";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::string arguments[] = {"find", "/proc/self/fd/", "-mindepth", "1", "-maxdepth",
                               "1",    "-printf",        "%l\n"};
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(),
                    arguments[3].data(), arguments[4].data(), arguments[5].data(),
                    arguments[6].data(), arguments[7].data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    std::string listed;
    char buffer[4096];
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) {
            listed.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    ::close(output[0]);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start find";
        return {};
    }
    ::waitpid(pid, nullptr, 0);
    std::vector<std::string> targets;
    for (std::size_t start = 0, end; (end = listed.find('\n', start)) != std::string::npos;
         start = end + 1) {
        targets.push_back(listed.substr(start, end - start));
    }
    return targets;
}

// Makes `folder` hold a folder "fixed" with one file, which the calling thread may list but not
// change (as root, the thread then acts as another user).
void add_a_fixed_folder(const fs::path& folder) {
    fs::create_directory(folder / "fixed");
    test_support::write_text(folder / "fixed" / "entry", "");
    fs::permissions(folder / "fixed", fs::perms(0555));
    for (const fs::path& above : {folder, folder.parent_path()}) {
        fs::permissions(above, fs::perms::others_exec, fs::perm_options::add);
    }
    if (::geteuid() == 0) {
        ::setfsuid(65534);
    }
}

// Children started while other threads commit files, sweep folders for abandoned temporary
// files and remove trees hold none of their descriptors: not the temporary file (nor its lock)
// past the rename, not a folder's listing. Each worker repeats one kind of step as fast as it
// can, so that many children start while a descriptor of that kind is open.
TEST(FileDescriptors, ChildrenStartedMeanwhileInheritNone) {
    constexpr int kWorkers = 8;
    constexpr int kChildren = 40;
    const struct {
        const char* name;
        // Readies the worker's own folder, on the worker's thread.
        std::function<void(const fs::path& folder)> prepare;
        // The n-th step of the worker.
        std::function<void(const fs::path& folder, int n)> step;
    } cases[] = {
        {"commit", [](const fs::path&) {},
         [](const fs::path& folder, int) {
             support::PendingFile file(folder / "file");
             file.write("content");
             file.commit(false);
         }},
        // The first write of the run into a folder sweeps it, then fails here. Each spelling of
        // the fixed folder's path ("fixed/.//.", n in binary) is a folder not seen yet.
        {"sweep of a folder", add_a_fixed_folder,
         [](const fs::path& folder, int n) {
             std::string spelled = (folder / "fixed").string();
             for (int bits = n + 1; bits > 0; bits /= 2) {
                 spelled += bits % 2 != 0 ? "/." : "//.";
             }
             EXPECT_THROW(support::PendingFile(fs::path(spelled) / "file"), fs::filesystem_error);
         }},
        // The removal lists the fixed folder, then stops at its file.
        {"tree removal", add_a_fixed_folder,
         [](const fs::path& folder, int) {
             EXPECT_THROW(support::remove_tree(folder / "fixed"), fs::filesystem_error);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir dir;
        std::atomic<int> ready{0};
        std::atomic<bool> done{false};
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w) {
            workers.emplace_back([&, w] {
                const fs::path folder = dir / std::to_string(w);
                fs::create_directory(folder);
                c.prepare(folder);
                ++ready;
                try {
                    for (int n = 0; !done; ++n) {
                        c.step(folder, n);
                    }
                } catch (const std::exception& error) {
                    ADD_FAILURE() << error.what();
                }
            });
        }
        while (ready < kWorkers) {
            std::this_thread::yield();
        }
        int children_inheriting = 0;
        std::string example;
        for (int k = 0; k < kChildren; ++k) {
            bool inherits = false;
            for (const std::string& target : descriptors_of_a_new_child()) {
                if (target.starts_with(dir.path().string())) {
                    inherits = true;
                    example = target;
                }
            }
            children_inheriting += inherits ? 1 : 0;
        }
        done = true;
        for (auto& worker : workers) {
            worker.join();
        }
        for (int w = 0; w < kWorkers; ++w) {
            std::error_code none;
            fs::permissions(dir / std::to_string(w) / "fixed", fs::perms::owner_all, none);
        }
        EXPECT_EQ(children_inheriting, 0) << "of " << kChildren << ", for example " << example;
    }
}

// A file system that keeps no count of space or of files reports 0 of it, and 0 free: that is
// no figure, not a full disk. A count it keeps counts, 0 free included.
TEST(FreeRoom, ReadsOnlyTheCountsTheFileSystemKeeps) {
    const struct {
        const char* name;
        std::uint64_t blocks, available_blocks, files, available_files;
        std::optional<std::uint64_t> bytes, inodes;
    } cases[] = {
        {"both counted, room left", 1000, 10, 500, 5, 10 * 4096, 5},
        {"both counted, full", 1000, 0, 500, 0, 0, 0},
        {"no file count (btrfs, tmpfs without a file limit)", 1000, 10, 0, 0, 10 * 4096, {}},
        {"no space count (tmpfs without a size)", 0, 0, 500, 5, {}, 5},
        {"no count at all", 0, 0, 0, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct statvfs reading {};
        reading.f_frsize = 4096;
        reading.f_blocks = c.blocks;
        reading.f_bavail = c.available_blocks;
        reading.f_bfree = c.available_blocks;
        reading.f_files = c.files;
        reading.f_favail = c.available_files;
        reading.f_ffree = c.available_files;
        const support::FreeRoom room = support::free_room(reading);
        EXPECT_EQ(room.bytes, c.bytes);
        EXPECT_EQ(room.inodes, c.inodes);
    }
}

// On a file system without counts (tmpfs mounted with no size and no file limit, here in a mount
// namespace of one thread's own), a missing folder is reported as missing, not as a full disk,
// and a streamed file is written past the free-space reserve's check. Skipped where no such file
// system can be mounted.
TEST(FreeRoom, AFileSystemWithoutCountsIsNeverFull) {
    test_support::TempDir dir;
    const fs::path mount_point = dir / "uncounted";
    fs::create_directory(mount_point);
    std::string skipped;
    std::thread own_namespace([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("vardeen-test", mount_point.c_str(), "tmpfs", 0, "size=0,nr_inodes=0") != 0) {
            skipped =
                std::string("cannot mount a file system without counts: ") + std::strerror(errno);
            return;
        }
        struct statvfs reading {};
        ASSERT_EQ(::statvfs(mount_point.c_str(), &reading), 0);
        ASSERT_EQ(reading.f_blocks, 0U);
        ASSERT_EQ(reading.f_files, 0U);

        const fs::path target = mount_point / "missing" / "file";
        try {
            support::PendingFile file(target);
            ADD_FAILURE() << "written into a missing folder";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory) << error.what();
            EXPECT_EQ(error.path1(), target) << error.what();
        }

        // Past the free-space reserve's check, made after every 8 MiB.
        try {
            support::PendingFile file(mount_point / "large.bin");
            const std::string piece(1 << 20, 'l');
            for (int i = 0; i < 12; ++i) {
                file.write(piece);
            }
            file.commit(false);
            EXPECT_EQ(fs::file_size(mount_point / "large.bin"), 12U << 20);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    });
    own_namespace.join();
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
}

}  // namespace
