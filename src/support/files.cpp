#include "support/files.hpp"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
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

// Reads the file to its end in pieces of up to `piece_size` bytes. `on_size` learns the
// file's size before the first piece.
void read_pieces(const std::filesystem::path& path, std::size_t piece_size,
                 const std::function<void(std::string_view)>& take,
                 const std::function<void(std::uintmax_t)>& on_size = {}) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        fail("cannot open", path, errno);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) == 0 && S_ISDIR(info.st_mode)) {
        fail("cannot read", path, EISDIR);
    }
    if (on_size && info.st_size > 0) {
        on_size(static_cast<std::uintmax_t>(info.st_size));
    }
    std::string buffer(piece_size, '\0');
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot read", path, errno);
        }
        if (got == 0) {
            return;
        }
        take(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
}

}  // namespace

std::string read_file(const std::filesystem::path& path) {
    std::string content;
    read_pieces(
        path, 65536, [&](std::string_view piece) { content.append(piece); },
        [&](std::uintmax_t size) { content.reserve(static_cast<std::size_t>(size)); });
    return content;
}

void atomic_write(const std::filesystem::path& path, std::string_view bytes) {
    PendingFile file(path);
    file.write(bytes);
    file.commit(true);
}

void copy_into(const std::filesystem::path& source, PendingFile& file,
               const std::function<void(std::string_view)>& observe) {
    read_pieces(source, std::size_t{1} << 20, [&](std::string_view piece) {
        if (observe) {
            observe(piece);
        }
        file.write(piece);
    });
}

void atomic_copy(const std::filesystem::path& source, const std::filesystem::path& target) {
    PendingFile file(target);
    copy_into(source, file);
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

void PendingFile::write(std::string_view bytes) {
    if (fd_ < 0) {
        throw std::logic_error("PendingFile::write after commit");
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

}  // namespace support
