#include "support/files.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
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
        // The listing gets a descriptor of its own: closing it must not close `folder`.
        const int listing_fd = ::dup(folder.get());
        if (listing_fd < 0) {
            fail("cannot remove", shown, errno);
        }
        DIR* const listing = ::fdopendir(listing_fd);
        if (listing == nullptr) {
            const int error = errno;
            ::close(listing_fd);
            fail("cannot remove", shown, error);
        }
        std::vector<std::string> names;
        errno = 0;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view entry_name(entry->d_name);
            if (entry_name != "." && entry_name != "..") {
                names.emplace_back(entry_name);
            }
        }
        const int read_error = errno;
        ::closedir(listing);
        if (read_error != 0) {
            fail("cannot remove", shown, read_error);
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

PendingFile::PendingFile(std::filesystem::path target) : target_(std::move(target)) {
    struct stat present {};
    const bool exists = ::stat(target_.c_str(), &present) == 0;
    if (exists && ::access(target_.c_str(), W_OK) != 0) {
        fail("cannot write", target_, errno);
    }
    const std::filesystem::path folder = target_.parent_path();
    std::string stem = ".";
    stem += target_.filename().string();
    stem += ".tmp-";
    // A few tries against a clash with a leftover of the same random name.
    for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
        temporary_ = folder / (stem + token_hex(8));
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) {
            fail("cannot create a temporary file for", target_, errno);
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

PendingFile::~PendingFile() {
    if (!committed_) {
        discard();
    }
}

void PendingFile::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    ::unlink(temporary_.c_str());
}

namespace {

std::atomic<std::uint64_t> reserve_bytes{256ULL * 1024 * 1024};
// Often enough that a fast body passes the reserve by little; rare enough to cost nothing.
constexpr std::uint64_t kSpaceCheckInterval = 8ULL * 1024 * 1024;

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
            const auto available = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
            if (available < reserve_bytes.load() + bytes.size()) {
                fail("not enough free disk space to write", target_, ENOSPC);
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
