/*
 * Signs and verifies Ed25519 through OpenSSL's EVP interface: a raw 32-byte key is wrapped in an
 * EVP_PKEY, and the whole message goes through a single DigestSign or DigestVerify call with no
 * digest named, since Ed25519 hashes internally. The unique_ptr deleters free every OpenSSL object
 * on every return and throw. Verification answers false on any failure, while key generation and
 * signing throw.
 */
#include "support/signature.hpp"

#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <openssl/evp.h>

#include "support/files.hpp"

namespace support {
namespace {

// Deleters that let unique_ptr free OpenSSL keys and contexts.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

// OpenSSL takes unsigned bytes; the view's data is reinterpreted without copying.
const unsigned char* bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

bool ed25519_verify(std::string_view message, std::string_view signature,
                    std::string_view public_key) {
    // Sizes are checked before OpenSSL sees the input, so a wrong size gives false rather than an
    // error.
    if (signature.size() != k_ed25519_signature_size ||
        public_key.size() != k_ed25519_public_key_size) {
        return false;
    }
    // Bytes that make no valid key give a null pointer, which returns false below.
    const Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(public_key),
                                              public_key.size()));
    const Context context(EVP_MD_CTX_new());
    if (!key || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    // EVP_DigestVerify gives 1 for a valid signature, 0 for an invalid one and a negative value
    // for an error; only 1 counts.
    return EVP_DigestVerify(context.get(), bytes(signature), signature.size(), bytes(message),
                            message.size()) == 1;
}

bool ed25519_verify_file(const std::filesystem::path& file, std::string_view signature,
                         std::string_view public_key, std::uintmax_t max_size) {
    // Ed25519 signs the whole message at once, so the file is read whole; the bound keeps a
    // hostile download from exhausting memory.
    const auto size = std::filesystem::file_size(file);
    if (size > max_size) {
        throw std::length_error(file.string() + " is too large to be checked (" +
                                std::to_string(size) + " bytes)");
    }
    return ed25519_verify(read_file(file), signature, public_key);
}

Ed25519KeyPair ed25519_generate() {
    EVP_PKEY* raw = nullptr;
    // The keygen context is freed through EVP_PKEY_CTX_free on every path.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_keygen(context.get(), &raw) != 1) {
        throw std::runtime_error("cannot make an Ed25519 key pair");
    }
    // Ownership of the generated key passes to Key only after keygen succeeded.
    const Key key(raw);
    Ed25519KeyPair pair;
    pair.public_key.resize(k_ed25519_public_key_size);
    pair.private_key.resize(k_ed25519_private_key_size);
    // Each size goes in as the buffer's capacity, 32 bytes, and comes back as the number of bytes
    // written.
    std::size_t public_size = pair.public_key.size();
    std::size_t private_size = pair.private_key.size();
    if (EVP_PKEY_get_raw_public_key(key.get(),
                                    reinterpret_cast<unsigned char*>(pair.public_key.data()),
                                    &public_size) != 1 ||
        EVP_PKEY_get_raw_private_key(key.get(),
                                     reinterpret_cast<unsigned char*>(pair.private_key.data()),
                                     &private_size) != 1) {
        throw std::runtime_error("cannot read an Ed25519 key pair");
    }
    return pair;
}

std::string ed25519_sign(std::string_view message, std::string_view private_key) {
    if (private_key.size() != k_ed25519_private_key_size) {
        throw std::invalid_argument("an Ed25519 private key has 32 bytes");
    }
    const Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, bytes(private_key),
                                               private_key.size()));
    const Context context(EVP_MD_CTX_new());
    // The buffer is allocated at the full 64 bytes; `size` tells EVP_DigestSign how much room it
    // has.
    std::string signature(k_ed25519_signature_size, '\0');
    std::size_t size = signature.size();
    if (!key || !context ||
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       bytes(message), message.size()) != 1) {
        throw std::runtime_error("cannot make an Ed25519 signature");
    }
    return signature;
}

}  // namespace support
