/*
 * Checks that verify_authenticity accepts a local file only when a detached signature, fetched
 * from the file's URL with ".sig" appended, verifies against the configured base64 Ed25519 public
 * key. A table drives the test: each row starts a fresh fake HTTP server that serves its signature
 * bytes, or serves nothing for the missing case, and then checks the same local file. Passing rows
 * must not throw. Failing rows must throw AuthenticityError with a non-empty message; any other
 * exception type escapes the loop and fails the whole test.
 */
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fakes/http_server.hpp"
#include "support/base64.hpp"
#include "support/signature.hpp"
#include "test_paths.hpp"
#include "vardeen/authenticity.hpp"

namespace {

using vardeen::AuthenticityError;

TEST(Authenticity, OnlyAFileSignedWithTheDeploymentKeyPasses) {
    const test_support::TempDir dir;
    const auto deployment_key = support::ed25519_generate();
    const auto stranger = support::ed25519_generate();
    const std::string content = "PK archive bytes";
    test_support::write_text(dir / "jre21.zip", content);
    // The good signature is made over exactly the bytes written to disk, so only the key, the
    // signature text or the signed content varies between rows.
    const std::string good = support::ed25519_sign(content, deployment_key.private_key);
    const std::string key = support::base64_encode(deployment_key.public_key);

    // The accepted signature forms are raw signature bytes and base64 text with surrounding
    // whitespace and CRLF. Every key problem (empty, not base64, or decoding to the wrong length)
    // must fail even when the signature is good.
    const struct {
        const char* name;
        std::optional<std::string> published;  // none: no signature (404)
        std::string key;
        bool passes;
    } rows[] = {
        {"raw signature", good, key, true},
        {"base64 text", " " + support::base64_encode(good) + "\r\n", key, true},
        {"missing", std::nullopt, key, false},
        {"malformed", "not a signature", key, false},
        {"a stranger's", support::ed25519_sign(content, stranger.private_key), key, false},
        {"other content", support::ed25519_sign("other", deployment_key.private_key), key, false},
        {"no key configured", good, "", false},
        {"key not base64", good, "***", false},
        {"key of wrong size", good, support::base64_encode("short"), false},
    };
    for (const auto& row : rows) {
        // Each row gets a new server, so a route registered for one row never serves a later row.
        fakes::HttpServer server;
        if (row.published) {
            server.get("/java/jre21.zip.sig", [&](const auto&, auto& res) {
                res.set_content(*row.published, "application/octet-stream");
            });
        }
        support::http::Session session;
        const std::string url = server.url("/java/jre21.zip");
        if (row.passes) {
            EXPECT_NO_THROW(vardeen::verify_authenticity(session, url, dir / "jre21.zip", row.key))
                << row.name;
        } else {
            // ADD_FAILURE records a failing row that returned normally. Catching only
            // AuthenticityError means a different exception type also counts as a failure.
            try {
                vardeen::verify_authenticity(session, url, dir / "jre21.zip", row.key);
                ADD_FAILURE() << row.name << " passed";
            } catch (const AuthenticityError& error) {
                EXPECT_FALSE(std::string(error.what()).empty()) << row.name;
            }
        }
    }
}

}  // namespace
