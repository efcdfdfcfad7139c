#pragma once
// Whole-file reads and writes that never leave a half-written target behind.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace support {

// The file's bytes. Throws std::filesystem::filesystem_error naming the path.
std::string read_file(const std::filesystem::path& path);

// Replaces `path` with `bytes` in one step: a temporary file in the same folder is written,
// flushed to disk and renamed over the target. On any failure the temporary file is removed
// and the old target is untouched. A present target keeps its permission bits; a target that
// may not be written (read-only) is refused like a plain write would be.
void atomic_write(const std::filesystem::path& path, std::string_view bytes);

class PendingFile;

// Appends the bytes of `source` to `file`, handing each piece to `observe` too (when given; an
// exception thrown there ends the copy). Throws std::filesystem::filesystem_error naming the
// path when `source` cannot be read.
void copy_into(const std::filesystem::path& source, PendingFile& file,
               const std::function<void(std::string_view)>& observe = {});

// Replaces `target` with a copy of `source` in one step, as atomic_write does: a copy that
// fails half-way leaves no partial target behind.
void atomic_copy(const std::filesystem::path& source, const std::filesystem::path& target);

// A temporary file beside `target` that becomes the target only on commit(); destroyed
// uncommitted, it is removed. For writers that stream a file in pieces.
class PendingFile {
  public:
    explicit PendingFile(std::filesystem::path target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void write(std::string_view bytes);
    // Closes the file and renames it over the target. `durable` flushes it to disk first
    // (skip that for bulk downloads, where a lost file is fetched again).
    void commit(bool durable = true);

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporary_path() const { return temporary_; }

  private:
    void discard() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace support
