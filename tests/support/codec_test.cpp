/*
 * Checks the support codecs: base64 in its standard and url-safe alphabets, SHA-1 and SHA-256 over
 * strings, a running hasher and files, and the random id, byte and token helpers. Expected values
 * are fixed strings, except for large files, whose digests are compared with the in-memory hash of
 * the same content.
 */
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "support/base64.hpp"
#include "support/digest.hpp"
#include "support/random.hpp"
#include "test_paths.hpp"

namespace {

TEST(Base64, Rfc4648Vectors) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(support::base64_encode(plain), encoded);
        EXPECT_EQ(support::base64_decode(encoded), plain);
        // These encodings contain no '+' or '/', so the url-safe decoder reads them too, padding
        // included.
        EXPECT_EQ(support::base64url_decode(encoded), plain);
    }
}

TEST(Base64, UrlSafeAlphabet) {
    // These bytes split into the 6-bit groups 62, 63, 62, 63, which are exactly the two characters
    // where the alphabets differ.
    const std::string bytes("\xfb\xff\xbf", 3);
    EXPECT_EQ(support::base64_encode(bytes), "+/+/");
    EXPECT_EQ(support::base64url_encode(bytes), "-_-_");
    // false drops the padding; the decoder accepts "-w" both with and without it.
    EXPECT_EQ(support::base64url_encode("\xfb", false), "-w");
    EXPECT_EQ(support::base64url_decode("-w"), "\xfb");
    EXPECT_EQ(support::base64url_decode("-w=="), "\xfb");
}

TEST(Base64, InvalidTextThrows) {
    // The standard decoder needs full padding ("Zg" fails) and rejects url characters, padding in
    // the middle and whitespace; the url decoder accepts no padding but still rejects a lone
    // character, partial padding and standard-only '+'.
    for (const std::string text : {"Zg=", "Zg", "Zm9v!", "Z===", "Zg==Zg==", "-w==", "Zm9v\n"}) {
        EXPECT_THROW(support::base64_decode(text), std::invalid_argument) << text;
    }
    for (const std::string text : {"+w", "Z", "Zg=", "Zm9v!"}) {
        EXPECT_THROW(support::base64url_decode(text), std::invalid_argument) << text;
    }
}

TEST(Digest, KnownVectors) {
    EXPECT_EQ(support::sha1_hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(support::sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(support::sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Fed in uneven pieces; the digest can be read midway and feeding goes on.
    support::Sha256 running;
    // Reading hex_digest midway must not finish the hash; later updates keep extending the same
    // input.
    running.update("a");
    EXPECT_EQ(running.hex_digest(), support::sha256_hex("a"));
    running.update("b");
    running.update("c");
    EXPECT_EQ(running.hex_digest(), support::sha256_hex("abc"));
}

// Larger than one read buffer, and a real vendor file whose digest its manifest names.
TEST(Digest, FilesOfAnySize) {
    test_support::TempDir dir;
    test_support::write_text(dir / "million", std::string(1000000, 'a'));
    // 3 MiB plus one byte, so the final read is a single byte.
    test_support::write_text(dir / "big", std::string(3 * (1 << 20) + 1, 'a'));
    EXPECT_EQ(support::sha1_file(dir / "million"), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(support::sha256_file(dir / "million"),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(support::sha1_file(dir / "big"),
              support::sha1_hex(std::string(3 * (1 << 20) + 1, 'a')));
    // A fixture file's digest must match the value its manifest names.
    EXPECT_EQ(support::sha1_file(test_support::fixture("vendor/assets-indexes/17.json")),
              "32e971f586c29ab081394f93d9aef0c28d302d51");
    try {
        support::sha1_file(dir / "missing");
        FAIL() << "no error";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_NE(std::string(error.what()).find("missing"), std::string::npos);
    }
}

TEST(Random, ShapesAndUniqueness) {
    // Version nibble 4 and variant digit 8, 9, a or b, in lowercase hex.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string id = support::uuid4();
        EXPECT_TRUE(std::regex_match(id, uuid)) << id;
        seen.insert(id);
    }
    // All 64 ids must differ.
    EXPECT_EQ(seen.size(), 64U);
    EXPECT_EQ(support::random_bytes(0), "");
    EXPECT_EQ(support::random_bytes(100).size(), 100U);
    const std::string token = support::token_urlsafe(32);
    // 32 bytes are 256 bits; at 6 bits per character that is 43 characters with no padding.
    EXPECT_EQ(token.size(), 43U);
    EXPECT_TRUE(std::regex_match(token, std::regex("[A-Za-z0-9_-]+"))) << token;
}

}  // namespace
