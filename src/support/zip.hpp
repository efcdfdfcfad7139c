#pragma once
// Reading ZIP archives (libzip). One ZipReader serves one thread at a time.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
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
    // The member's bytes. Throws ZipMemberNotFound or ZipError (also when the member holds more
    // than `limit` bytes: nothing beyond the limit is read).
    std::string read(std::string_view name,
                     std::uint64_t limit = std::numeric_limits<std::uint64_t>::max()) const;
    // Streams the member into `target` (created or replaced); a failure leaves no partial file.
    void extract_to(std::string_view name, const std::filesystem::path& target) const;

    const std::filesystem::path& path() const { return path_; }

  private:
    struct Archive;
    std::filesystem::path path_;
    std::unique_ptr<Archive> archive_;
};

}  // namespace support
