#pragma once
// Whole-file reads and writes that never leave a half-written target behind.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct statvfs;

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

// Replaces `to` with a copy of the file `from` in the same one step, streaming it in pieces.
// Throws std::filesystem::filesystem_error naming the path that failed.
void atomic_copy(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes `path` and, when it is a folder, everything inside it, depth first. A link (to a
// folder or anything else) is removed itself and never followed, at any depth. The first entry
// that cannot be removed stops the removal (what was removed stays removed) and is thrown as a
// std::filesystem::filesystem_error naming it; a missing `path` is such a failure too.
void remove_tree(const std::filesystem::path& path);

// What a file system reading (statvfs) shows free to this process, of the counts the file system
// keeps. One that keeps no count of space or of files (tmpfs without a size or file limit, btrfs
// for files) reports a total of 0 and 0 free for it, which says nothing of the room left: that
// figure is none here, never 0.
struct FreeRoom {
    std::optional<std::uint64_t> bytes;
    std::optional<std::uint64_t> inodes;
};
FreeRoom free_room(const struct statvfs& reading);

// Streamed writes stop with an error rather than take the last of this much free space from the
// file system, so that a body without end cannot fill the disk: a
// std::filesystem::filesystem_error with ENOSPC whose text names the file, the space free and the
// space kept free. Checked after every few MiB a PendingFile writes, where the file system
// counts its space (see FreeRoom). Process-wide; 256 MiB by default.
void set_free_space_reserve(std::uint64_t bytes);
std::uint64_t free_space_reserve();

// A temporary file beside `target` (".<name>.tmp-<16 hex digits>") that becomes the target only
// on commit(); destroyed uncommitted, it is removed. For writers that stream a file in pieces.
// The writer holds an advisory lock on its temporary file while it lives. The first PendingFile
// of a run in a folder removes the temporary files there whose lock it can take: those of runs
// that were killed or crashed; those of writers still at work (in this or another process) stay.
// A folder that is missing is reported with the reason it could not be made, when the nearest
// folder above shows it (read-only, not writable, a file in its place, no room).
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
    // Locks the fresh temporary file; false when it is no longer ours to write.
    bool hold_fresh_file() const;

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool committed_ = false;
    std::uint64_t written_since_space_check_ = 0;
};

// A fresh folder in the system's temporary location (TMPDIR, else /tmp) whose name is `prefix`
// followed by a random suffix, made readable by its owner only. Destroyed, it is removed with
// everything in it; links inside are removed, never followed.
class TemporaryFolder {
  public:
    explicit TemporaryFolder(const std::string& prefix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace support
