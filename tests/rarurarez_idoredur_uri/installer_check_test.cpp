// The authenticity check of downloaded installer jars, against a loopback Maven repository.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fakes/http_server.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/mod_loader/installer_check.hpp"
#include "support/digest.hpp"
#include "test_paths.hpp"

namespace {

using namespace rarurarez_idoredur_uri;
namespace fs = std::filesystem;

const std::string kJar = "PK\x03\x04 an installer program";
const std::string kJarPath = "/maven/org/example/installer/1.0/installer-1.0.jar";

// Returns the hex SHA-512 of the given bytes through the incremental Sha512 digest: one update,
// then hex_digest.
std::string sha512_hex(std::string_view bytes) {
    support::Sha512 digest;
    digest.update(bytes);
    return digest.hex_digest();
}

// What the repository answers for each checksum suffix: a body, or a status without one.
struct Published {
    // When the body is absent, the server sends the status with no content; the server-error case
    // uses this with 500.
    std::optional<std::string> body;
    int status = 200;
};

struct Case {
    const char* name;
    std::map<std::string, Published> checksums;  // ".sha512" ... ; absent: 404
    int jar_status;
    std::optional<std::string> algorithm;  // the one used, none: refused
    const char* reason;                    // part of the error's reason when refused
};

TEST(InstallerCheck, TakesTheStrongestPublishedChecksumAndRefusesEverythingElse) {
    // The jar's digests are the values the repository publishes; upper256 is the same sha256 in
    // uppercase hex, which the file-name case expects to be accepted.
    const std::string good512 = sha512_hex(kJar);
    const std::string good256 = support::sha256_hex(kJar);
    const std::string good1 = support::sha1_hex(kJar);
    const std::string wrong1 = support::sha1_hex("other");
    std::string upper256 = good256;
    for (char& c : upper256) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The cases fix the order sha512, sha256, sha1. A wrong strongest checksum refuses the jar
    // even when a weaker one matches, and a server error on .sha512 refuses rather than falling
    // back to .sha1.
    const std::vector<Case> cases = {
        {"all three",
         {{".sha512", {good512}}, {".sha256", {good256}}, {".sha1", {good1}}},
         200,
         "sha512",
         ""},
        {"only sha1", {{".sha1", {good1 + "\n"}}}, 200, "sha1", ""},
        {"sha256 with a file name",
         {{".sha256", {upper256 + "  installer-1.0.jar\n"}}},
         200,
         "sha256",
         ""},
        {"strongest wrong, weaker right",
         {{".sha512", {sha512_hex("other")}}, {".sha1", {good1}}},
         200,
         std::nullopt,
         "sha512 digest is"},
        {"sha1 wrong", {{".sha1", {wrong1}}}, 200, std::nullopt, "sha1 digest is"},
        {"none published", {}, 200, std::nullopt, "publishes no checksum"},
        {"not a digest",
         {{".sha512", {"<html>moved</html>"}}},
         200,
         std::nullopt,
         "holds no sha512 digest"},
        {"checksum server error",
         {{".sha512", {std::nullopt, 500}}, {".sha1", {good1}}},
         200,
         std::nullopt,
         "answered HTTP 500"},
        {"jar missing", {{".sha1", {good1}}}, 404, std::nullopt, "refused (HTTP 404)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::HttpServer server;
        // The jar route sends content only with status 200; with 404 it answers without a body.
        server.get(kJarPath, [&](const httplib::Request&, httplib::Response& res) {
            res.status = c.jar_status;
            if (c.jar_status == 200) {
                res.set_content(kJar, "application/java-archive");
            }
        });
        for (const auto& [suffix, published] : c.checksums) {
            // The route puts a backslash before the suffix's dot; read as a regular expression, as
            // cpp-httplib reads route paths, this matches only a literal dot.
            server.get(kJarPath + "\\" + suffix,
                       [published](const httplib::Request&, httplib::Response& res) {
                           res.status = published.status;
                           if (published.body) {
                               res.set_content(*published.body, "text/plain");
                           }
                       });
        }
        test_support::TempDir dir;
        const fs::path target = dir / "installer.jar";
        std::vector<std::string> statuses;
        CallbackDict callback;
        callback.setStatus = [&](const std::string& text) { statuses.push_back(text); };
        const std::string url = server.url(kJarPath);
        // In accepted cases the saved file equals the jar, fetch_published_checksum names the
        // expected algorithm, and the only status is "Download installer.jar".
        if (c.algorithm) {
            download_verified_installer(url, target, callback);
            EXPECT_EQ(test_support::read_text(target), kJar);
            EXPECT_EQ(fetch_published_checksum(url).algorithm, *c.algorithm);
            EXPECT_EQ(statuses, std::vector<std::string>{"Download installer.jar"});
            continue;
        }
        try {
            download_verified_installer(url, target, callback);
            FAIL() << "the installer was accepted";
        } catch (const InstallerNotVerified& refused) {
            // The error carries the url and a fixed code, and its message includes the url.
            EXPECT_EQ(refused.url, url);
            EXPECT_EQ(refused.code, "InstallerNotVerified");
            EXPECT_NE(refused.reason.find(c.reason), std::string::npos) << refused.reason;
            EXPECT_NE(std::string(refused.what()).find(url), std::string::npos);
        }
        // A refusal must leave the directory empty, even when a jar was fetched and then found not
        // to match.
        EXPECT_TRUE(fs::is_empty(dir.path())) << "something unverified was left on disk";
        // Without a usable checksum the jar is not even fetched.
        const std::vector<fakes::RecordedRequest> requests = server.requests();
        // The jar is requested only in the mismatch cases ("digest is") and the 404 case
        // ("refused"), where a usable checksum was found first; every other refusal happens before
        // the jar is asked for.
        const bool jar_fetched =
            std::any_of(requests.begin(), requests.end(),
                        [](const fakes::RecordedRequest& r) { return r.path == kJarPath; });
        EXPECT_EQ(jar_fetched, std::string(c.reason).find("digest is") != std::string::npos ||
                                   std::string(c.reason).find("refused") != std::string::npos);
    }
}

}  // namespace
