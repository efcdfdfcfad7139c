#include "support/files.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "support/random.hpp"

namespace support {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path,
                                            std::error_code(error, std::generic_category()));
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// A second descriptor of the open file `fd`, or -1. Close-on-exec like every descriptor here: a
// child started meanwhile by any thread would otherwise keep it (and any lock on the file) open
// for its whole life.
int duplicate(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

void write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot write", path, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Feeds everything left in the file to `sink`, in pieces.
template <class Sink>
void read_all(int fd, const std::filesystem::path& path, Sink&& sink) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot read", path, errno);
        }
        if (got == 0) {
            return;
        }
        sink(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
}

// Appends the names in the open folder `folder` that `keep` takes ("." and ".." left out) to
// `names`. The listing reads through a descriptor of its own, so `folder` stays open. Returns 0,
// or the error that ended the listing (the names read before it stay).
int read_names(int folder, std::vector<std::string>& names, bool (*keep)(std::string_view)) {
    const int listing_fd = duplicate(folder);
    if (listing_fd < 0) {
        return errno;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listing_fd), &::closedir);
    if (!listing) {
        const int error = errno;
        ::close(listing_fd);
        return error;
    }
    for (;;) {
        errno = 0;
        const dirent* const entry = ::readdir(listing.get());
        if (entry == nullptr) {
            return errno;
        }
        const std::string_view name(entry->d_name);
        if (name != "." && name != ".." && keep(name)) {
            names.emplace_back(name);
        }
    }
}

// Removes the entry `name` of the open folder `parent` (shown as `shown` in errors).
void remove_entry(int parent, const std::string& name, const std::filesystem::path& shown) {
    struct stat info {};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        fail("cannot remove", shown, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        const FileDescriptor folder(
            ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() < 0) {
            fail("cannot remove", shown, errno);
        }
        std::vector<std::string> names;
        if (const int error =
                read_names(folder.get(), names, [](std::string_view) { return true; })) {
            fail("cannot remove", shown, error);
        }
        for (const auto& inner : names) {
            remove_entry(folder.get(), inner, shown / inner);
        }
    }
    if (::unlinkat(parent, name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0) {
        fail("cannot remove", shown, errno);
    }
}

}  // namespace

FreeRoom free_room(const struct statvfs& reading) {
    FreeRoom room;
    if (reading.f_blocks > 0) {
        room.bytes = static_cast<std::uint64_t>(reading.f_bavail) * reading.f_frsize;
    }
    if (reading.f_files > 0) {
        room.inodes = static_cast<std::uint64_t>(reading.f_favail);
    }
    return room;
}

void remove_tree(const std::filesystem::path& path) {
    const std::filesystem::path target = path.has_filename() ? path : path.parent_path();
    const std::filesystem::path parent =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const FileDescriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        fail("cannot remove", path, errno);
    }
    remove_entry(folder.get(), target.filename().string(), target);
}

std::string read_file(const std::filesystem::path& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        fail("cannot open", path, errno);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
        fail("cannot read", path, EISDIR);
    }
    std::string content;
    if (info.st_size > 0) {
        content.reserve(static_cast<std::size_t>(info.st_size));
    }
    read_all(file.get(), path, [&content](std::string_view piece) { content.append(piece); });
    return content;
}

void atomic_write(const std::filesystem::path& path, std::string_view bytes) {
    PendingFile file(path);
    file.write(bytes);
    file.commit(true);
}

void copy_into(const std::filesystem::path& source, PendingFile& file,
               const std::function<void(std::string_view)>& observe) {
    const FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.get() < 0) {
        fail("cannot open", source, errno);
    }
    read_all(input.get(), source, [&](std::string_view piece) {
        if (observe) {
            observe(piece);
        }
        file.write(piece);
    });
}

void atomic_copy(const std::filesystem::path& from, const std::filesystem::path& to) {
    const FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) {
        fail("cannot open", from, errno);
    }
    PendingFile file(to);
    read_all(source.get(), from, [&file](std::string_view piece) { file.write(piece); });
    file.commit(true);
}

namespace {

// Temporary files are named ".<target name>.tmp-<16 hex digits>".
constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr std::size_t kTemporarySuffixDigits = 16;

bool is_temporary_name(std::string_view name) {
    if (name.size() < 2 + kTemporaryInfix.size() + kTemporarySuffixDigits || name[0] != '.') {
        return false;
    }
    const std::string_view suffix = name.substr(name.size() - kTemporarySuffixDigits);
    const std::string_view infix = name.substr(
        name.size() - kTemporarySuffixDigits - kTemporaryInfix.size(), kTemporaryInfix.size());
    return infix == kTemporaryInfix &&
           suffix.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in the open folder `folder` (AT_FDCWD: a path from the working folder) is
// still the file open as `fd`.
bool still_named(int folder, const char* name, int fd) {
    struct stat open_file {};
    struct stat named {};
    return ::fstat(fd, &open_file) == 0 &&
           ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(open_file, named);
}

// A live temporary file is one its writer holds locked (an advisory lock on its open file, held
// from just after it is created until it is renamed or removed); the system drops the lock when
// the writer's process ends however it ends. So a temporary file whose lock can be taken was left
// by a run that was killed or crashed, and is removed; one still being written is never touched.
void remove_abandoned_temporaries(const std::filesystem::path& folder) noexcept {
    const FileDescriptor dir(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        return;
    }
    // A folder that cannot be read to its end is swept as far as it was read.
    std::vector<std::string> names;
    try {
        read_names(dir.get(), names, is_temporary_name);
    } catch (...) {
        names.clear();
    }
    for (const std::string& name : names) {
        const FileDescriptor file(
            ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        // Held now: its writer is gone (a writer renames or removes its file before it lets go,
        // so the name either went with it or is the abandoned file itself).
        if (still_named(dir.get(), name.c_str(), file.get())) {
            ::unlinkat(dir.get(), name.c_str(), 0);
        }
    }
}

// Abandoned temporary files only come from a writer that died, so looking once per folder and
// run finds all that earlier runs left; the next writes into that folder cost nothing more.
std::mutex swept_mutex;
std::unordered_set<std::string> swept_folders;
constexpr std::size_t kMaxSweptFolders = 1 << 16;

bool first_write_into(const std::filesystem::path& folder) {
    const std::lock_guard lock(swept_mutex);
    if (swept_folders.size() >= kMaxSweptFolders) {
        swept_folders.clear();
    }
    return swept_folders.insert(folder.string()).second;
}

// The folder that should hold `target` is missing: its creation, which writers may let fail
// quietly, did not succeed. Names why, from the nearest folder that is there, when that shows it
// (a read-only or foreign folder, a file in a folder's place, no room left); else none.
int missing_folder_cause(const std::filesystem::path& folder, std::filesystem::path& missing) {
    struct stat info {};
    if (folder.empty() || ::stat(folder.c_str(), &info) == 0 || errno != ENOENT) {
        return 0;
    }
    missing = folder;
    for (std::filesystem::path above = folder.parent_path();; above = above.parent_path()) {
        const std::filesystem::path probe = above.empty() ? std::filesystem::path(".") : above;
        if (::stat(probe.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                return ENOTDIR;
            }
            if (::faccessat(AT_FDCWD, probe.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
                return errno;
            }
            struct statvfs space {};
            if (::statvfs(probe.c_str(), &space) == 0) {
                // Only a count the file system keeps can show it full.
                const FreeRoom room = free_room(space);
                if (room.bytes == 0U || room.inodes == 0U) {
                    return ENOSPC;
                }
            }
            return 0;
        }
        if (errno != ENOENT || above.empty() || above == above.parent_path()) {
            return errno == ENOENT ? 0 : errno;
        }
        missing = above;
    }
}

}  // namespace

PendingFile::PendingFile(std::filesystem::path target) : target_(std::move(target)) {
    struct stat present {};
    const bool exists = ::stat(target_.c_str(), &present) == 0;
    if (exists && ::access(target_.c_str(), W_OK) != 0) {
        fail("cannot write", target_, errno);
    }
    const std::filesystem::path folder = target_.parent_path();
    if (first_write_into(folder)) {
        remove_abandoned_temporaries(folder);
    }
    std::string stem = ".";
    stem += target_.filename().string();
    stem += kTemporaryInfix;
    // A few tries against a clash with a leftover of the same random name, or a sweep of another
    // writer that took the fresh file for an abandoned one before it was locked.
    for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
        temporary_ = folder / (stem + token_hex(kTemporarySuffixDigits / 2));
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno == ENOENT) {
            std::filesystem::path missing;
            if (const int cause = missing_folder_cause(folder, missing)) {
                fail("cannot create the folder", missing, cause);
            }
        }
        if (fd_ < 0 && errno != EEXIST) {
            fail("cannot create a temporary file for", target_, errno);
        }
        if (fd_ >= 0 && !hold_fresh_file()) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    if (fd_ < 0) {
        fail("cannot create a temporary file for", target_, EEXIST);
    }
    if (exists && ::fchmod(fd_, present.st_mode & 07777) != 0) {
        const int error = errno;
        discard();
        fail("cannot set the permissions of", temporary_, error);
    }
}

bool PendingFile::hold_fresh_file() const {
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // Held by a sweep that is removing it; a file system without such locks is written
        // without one (a sweep there cannot take one either, so it removes nothing).
        return errno != EWOULDBLOCK;
    }
    // A sweep may have removed it between its creation and the lock.
    return still_named(AT_FDCWD, temporary_.c_str(), fd_);
}

PendingFile::~PendingFile() {
    if (!committed_) {
        discard();
    }
}

void PendingFile::discard() noexcept {
    // Removed while still locked, so that no sweep ever sees it unlocked.
    ::unlink(temporary_.c_str());
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

namespace {

std::atomic<std::uint64_t> reserve_bytes{256ULL * 1024 * 1024};
// Often enough that a fast body passes the reserve by little; rare enough to cost nothing.
constexpr std::uint64_t kSpaceCheckInterval = 8ULL * 1024 * 1024;

std::string mebibytes(std::uint64_t bytes) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// The disk is not full: the write would take space the reserve keeps free. Says both amounts
// rather than the system's "No space left on device"; the code stays ENOSPC for callers that
// look at it.
class FreeSpaceKept : public std::filesystem::filesystem_error {
  public:
    FreeSpaceKept(const std::filesystem::path& target, std::uint64_t available,
                  std::uint64_t reserve)
        : std::filesystem::filesystem_error("not enough free disk space", target,
                                            std::make_error_code(std::errc::no_space_on_device)),
          text_("not enough free disk space to write " + target.string() + ": " +
                mebibytes(available) + " free, and " + mebibytes(reserve) +
                " are kept free for the system") {}
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    std::string text_;
};

}  // namespace

void set_free_space_reserve(std::uint64_t bytes) {
    reserve_bytes.store(bytes);
}

std::uint64_t free_space_reserve() {
    return reserve_bytes.load();
}

void PendingFile::write(std::string_view bytes) {
    if (fd_ < 0) {
        throw std::logic_error("PendingFile::write after commit");
    }
    written_since_space_check_ += bytes.size();
    if (written_since_space_check_ >= kSpaceCheckInterval) {
        written_since_space_check_ = 0;
        struct statvfs space {};
        if (::fstatvfs(fd_, &space) == 0) {
            // A file system that counts no space (tmpfs without a size limit) gives no figure to
            // hold the reserve against.
            const std::optional<std::uint64_t> available = free_room(space).bytes;
            const std::uint64_t reserve = reserve_bytes.load();
            if (available && *available < reserve + bytes.size()) {
                throw FreeSpaceKept(target_, *available, reserve);
            }
        }
    }
    write_all(fd_, bytes, temporary_);
}

void PendingFile::commit(bool durable) {
    if (fd_ < 0) {
        throw std::logic_error("PendingFile::commit twice");
    }
    if (durable && ::fsync(fd_) != 0) {
        fail("cannot flush", temporary_, errno);
    }
    // The lock lives as long as any descriptor of the open file: this one keeps it past the
    // rename, so no sweep takes the file for abandoned between the close and the rename.
    const FileDescriptor lock(duplicate(fd_));
    if (lock.get() < 0) {
        fail("cannot write", temporary_, errno);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        fail("cannot write", temporary_, errno);
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        fail("cannot replace", target_, errno);
    }
    committed_ = true;
}

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
    std::string name = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) {
        fail("cannot create a temporary folder", name, errno);
    }
    path_ = name;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace support
