/*
 * Wraps OpenSSL's EVP digests in a move-only Digest whose context is held behind a pointer to an
 * incomplete type. Sha1, Sha256 and Sha512 only choose the algorithm. Bytes go in through update,
 * and digest finalizes a copy, so feeding can continue. hex_of_file streams a file through a
 * per-thread 1 MiB buffer into any of these hashers.
 */
#include "support/digest.hpp"

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

namespace support {

namespace {

// EVP calls return 1 on success; any other result becomes a runtime_error naming the step.
void check(int result, const char* what) {
    if (result != 1) {
        throw std::runtime_error(std::string("digest: ") + what + " failed");
    }
}

template <typename Hasher>
std::string hex_of_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::filesystem::filesystem_error("cannot open", path,
                                                std::error_code(errno, std::generic_category()));
    }
    // Closes the descriptor on every exit, including the throws below and the return from inside
    // the loop.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } const closer{fd};
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // One buffer per thread: the launch check hashes thousands of files in a row.
    thread_local std::vector<char> buffer(std::size_t{1} << 20);
    Hasher hasher;
    for (;;) {
        // A read may return fewer bytes than asked for. EINTR is retried, and 0 marks the end of
        // the file, so an empty file yields the digest of no bytes.
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::filesystem::filesystem_error(
                "cannot read", path, std::error_code(errno, std::generic_category()));
        }
        if (got == 0) {
            return hasher.hex_digest();
        }
        hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
}

}  // namespace

std::string to_hex(std::string_view bytes) {
    // Each byte becomes two digits, high nibble first: 0x3f gives "3f".
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0F]);
    }
    return out;
}

struct Digest::Context {
    // EVP_MD_CTX_new may return null; the constructor and digest check for it and throw bad_alloc.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

// The void pointer is cast to EVP_MD, so it must be one, such as EVP_sha1().
Digest::Digest(const void* algorithm) : context_(std::make_unique<Context>()) {
    if (context_->ctx == nullptr) {
        throw std::bad_alloc();
    }
    check(EVP_DigestInit_ex(context_->ctx, static_cast<const EVP_MD*>(algorithm), nullptr), "init");
}

// Defaulted here, where Context is complete, as unique_ptr's destructor requires.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::update(std::string_view bytes) {
    check(EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()), "update");
}

std::string Digest::digest() const {
    // Finish a copy so that the running state stays usable.
    const Context copy;
    if (copy.ctx == nullptr) {
        throw std::bad_alloc();
    }
    check(EVP_MD_CTX_copy_ex(copy.ctx, context_->ctx), "copy");
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    check(EVP_DigestFinal_ex(copy.ctx, out, &size), "final");
    return std::string(reinterpret_cast<const char*>(out), size);
}

Sha1::Sha1() : Digest(EVP_sha1()) {}

Sha256::Sha256() : Digest(EVP_sha256()) {}

Sha512::Sha512() : Digest(EVP_sha512()) {}

std::string sha1_hex(std::string_view bytes) {
    Sha1 hasher;
    hasher.update(bytes);
    return hasher.hex_digest();
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return hasher.hex_digest();
}

std::string sha1_file(const std::filesystem::path& path) {
    return hex_of_file<Sha1>(path);
}

std::string sha256_file(const std::filesystem::path& path) {
    return hex_of_file<Sha256>(path);
}

}  // namespace support
