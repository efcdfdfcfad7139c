#pragma once
// SHA-1, SHA-256 and SHA-512 digests (OpenSSL), fed in pieces or over whole files.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace support {

// Lower-case hex of the bytes.
std::string to_hex(std::string_view bytes);

class Digest {
  public:
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    ~Digest();

    void update(std::string_view bytes);
    // The digest of everything fed so far; feeding may go on afterwards.
    std::string digest() const;
    std::string hex_digest() const { return to_hex(digest()); }

  protected:
    explicit Digest(const void* algorithm);

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

class Sha1 : public Digest {
  public:
    Sha1();
};

class Sha256 : public Digest {
  public:
    Sha256();
};

class Sha512 : public Digest {
  public:
    Sha512();
};

std::string sha1_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

// Hex digest of a file's bytes, read in large pieces. Throws std::filesystem::filesystem_error
// naming the path when the file cannot be read.
std::string sha1_file(const std::filesystem::path& path);
std::string sha256_file(const std::filesystem::path& path);

}  // namespace support
