#pragma once
// Reading ZIP archives (libzip). One ZipReader serves one thread at a time.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace support {

class ZipError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The archive has no member of that name.
class ZipMemberNotFound : public ZipError {
  public:
    explicit ZipMemberNotFound(std::string_view name);
};

// One member as the archive's directory describes it.
struct ZipMember {
    std::string name;
    std::uint64_t size = 0;  // uncompressed
    // Recorded with Unix attributes as a symbolic link (its content is the link's target).
    bool is_link = false;
};
// The largest member read() keeps in memory unless the caller names another bound.
inline constexpr std::uint64_t kMaxZipMemberInMemory = 64ULL * 1024 * 1024;
// A member's name as a path relative to the folder it is unpacked into: no root, no empty, "."
// or ".." parts, so it cannot leave the folder. With `windows` names, "\" separates too, a drive
// prefix is dropped, characters Windows forbids become "_" and trailing dots go.
std::filesystem::path safe_member_path(std::string name, bool windows);

class ZipReader {
  public:
    // Throws ZipError naming the path when the file is missing or is no ZIP archive.
    explicit ZipReader(const std::filesystem::path& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Member names in archive order (folders end with "/"), as UTF-8: a name without the
    // archive's UTF-8 flag is taken as UTF-8 when it is valid UTF-8, else as code page 437.
    std::vector<std::string> names() const;
    // The members in archive order, with their sizes and kinds.
    std::vector<ZipMember> members() const;
    bool contains(std::string_view name) const;
    // The member's bytes. Throws ZipMemberNotFound or ZipError, and SizeLimitExceeded
    // (stream_check.hpp) for a member larger than `max_size` (before it is read, when the
    // archive says so, else as soon as the bound is passed).
    std::string read(std::string_view name, std::uint64_t max_size = kMaxZipMemberInMemory) const;
    // Streams the member into `target` (created or replaced); a failure leaves no partial file.
    void extract_to(std::string_view name, const std::filesystem::path& target) const;

    // The member's Unix permission bits, when the archive was made on a Unix system.
    std::optional<unsigned> unix_mode(std::string_view name) const;

    // Unpacks every member into `folder` (created when missing) under safe_member_path names.
    // Files keep their Unix permission bits (so executables stay executable); a symbolic link
    // member becomes a plain file holding the link's text.
    void extract_all(const std::filesystem::path& folder, bool windows) const;

    const std::filesystem::path& path() const { return path_; }
    // The member as an error text names it: "member '<name>' of <archive path>".
    std::string member_text(std::string_view name) const;

  private:
    struct Archive;
    std::filesystem::path path_;
    std::unique_ptr<Archive> archive_;
};

}  // namespace support
