/*
 * Checks the Ed25519 helpers. A generated pair signs a message, and verification must hold only
 * for that exact message, signature and public key; the sizes are pinned first at 32-byte keys and
 * 64-byte signatures. File verification reads the whole file under an optional byte bound and
 * raises on a file over the bound or a missing file.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/signature.hpp"
#include "test_paths.hpp"

namespace {

TEST(Ed25519, SignaturesHoldOnlyForTheirMessageAndKey) {
    const auto pair = support::ed25519_generate();
    const auto other = support::ed25519_generate();
    ASSERT_EQ(pair.public_key.size(), 32u);
    ASSERT_NE(pair.public_key, other.public_key);
    const std::string message = "a runtime archive";
    const std::string signature = support::ed25519_sign(message, pair.private_key);
    ASSERT_EQ(signature.size(), 64u);

    // Flipping the low bit of byte 10 gives a signature that differs from the valid one in a
    // single bit.
    std::string flipped = signature;
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    // Each row after the first changes one input of the valid row: the message, the signature, the
    // key, a signature cut to 63 bytes, a key cut to 31 bytes, or both emptied. Only the first row
    // verifies, and wrong sizes give false rather than an exception.
    const struct {
        std::string message, signature, key;
        bool valid;
    } rows[] = {
        {message, signature, pair.public_key, true},
        {message + ".", signature, pair.public_key, false},
        {message, flipped, pair.public_key, false},
        {message, signature, other.public_key, false},
        {message, signature.substr(0, 63), pair.public_key, false},
        {message, signature, pair.public_key.substr(1), false},
        {message, "", "", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(support::ed25519_verify(row.message, row.signature, row.key), row.valid);
    }
    // A private key of the wrong length raises instead of signing.
    EXPECT_THROW(support::ed25519_sign(message, "short"), std::invalid_argument);
}

TEST(Ed25519, FilesAreCheckedWholeWithinTheirBound) {
    const test_support::TempDir dir;
    const auto pair = support::ed25519_generate();
    test_support::write_text(dir / "file", "content");
    const std::string signature = support::ed25519_sign("content", pair.private_key);
    EXPECT_TRUE(support::ed25519_verify_file(dir / "file", signature, pair.public_key));
    // The 7-byte file is over a bound of 3 bytes, so it raises length_error instead of checking
    // only a prefix.
    EXPECT_THROW(support::ed25519_verify_file(dir / "file", signature, pair.public_key, 3),
                 std::length_error);
    EXPECT_THROW(support::ed25519_verify_file(dir / "none", signature, pair.public_key),
                 std::filesystem::filesystem_error);
}

}  // namespace
