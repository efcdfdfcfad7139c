/*
 * Tests download_and_replace against a loopback HTTP site. UpdateSite serves "/Vardeen.exe" and
 * its Ed25519 signature from fields a test may change at any time, and collects log lines through
 * a swapped-in sink. Its options() hands verify_authenticity the site's public key, and it records
 * the staged file instead of replacing anything. Each test publishes bytes, adjusts the options or
 * a route, calls download_and_replace once, then checks the result, the log, the recorded
 * replacement and the staging folder. The cases cover the size bound, refused signatures, an error
 * status, a missing address, and a stop flag raised during the body or the signature request.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/http_server.hpp"
#include "support/base64.hpp"
#include "support/signature.hpp"
#include "test_paths.hpp"
#include "vardeen/authenticity.hpp"
#include "vardeen/logging.hpp"
#include "vardeen/self_update.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

// A loopback site publishing "/Vardeen.exe" and its signature, with the log captured and the
// replacement recorded instead of run.
struct UpdateSite {
    // Routes the log into this->log for the site's lifetime; the destructor puts the previous sink
    // back.
    UpdateSite() {
        previous_sink =
            vardeen::logging::set_sink([this](std::string_view line) { log.emplace_back(line); });
        // Routes read status, body and signature at request time, so tests may change them after
        // construction.
        server.get("/Vardeen.exe", [this](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/octet-stream");
        });
        server.get("/Vardeen.exe.sig", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(signature, "application/octet-stream");
        });
        // Created up front so staged_files() can list it even when nothing was staged.
        fs::create_directories(staging);
    }
    ~UpdateSite() { vardeen::logging::set_sink(std::move(previous_sink)); }

    // Signs the new body with the site's keys, giving a valid signature; tests that need a bad one
    // overwrite signature afterwards.
    void publish(std::string bytes) {
        body = std::move(bytes);
        signature = support::ed25519_sign(body, keys.private_key);
    }

    // verify holds the public key by value; replace holds this, so the options must not outlive
    // the site.
    vardeen::SelfUpdateOptions options() {
        vardeen::SelfUpdateOptions o;
        o.url = server.url("/Vardeen.exe");
        o.staging_folder = staging;
        o.target = tmp / "Vardeen";
        const std::string key = support::base64_encode(keys.public_key);
        o.verify = [key](support::http::Session& session, const std::string& url,
                         const fs::path& file) {
            vardeen::verify_authenticity(session, url, file, key);
        };
        // Records the staged file and its content instead of replacing, and checks the target.
        o.replace = [this](const fs::path& staged, const fs::path& target) {
            replaced.push_back(staged);
            replaced_content = read_text(staged);
            EXPECT_EQ(target, tmp / "Vardeen");
        };
        return o;
    }

    std::vector<std::string> staged_files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(staging)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    TempDir tmp;
    // Initialised from tmp, which is declared earlier and so exists first.
    fs::path staging = tmp / "staging";
    fakes::HttpServer server;
    support::Ed25519KeyPair keys = support::ed25519_generate();
    int status = 200;
    std::string body;
    std::string signature;
    std::vector<std::string> log;
    std::vector<fs::path> replaced;
    std::string replaced_content;
    vardeen::logging::Sink previous_sink;
};

// 499,999 bytes is refused and 500,000 accepted: the minimum size is inclusive.
TEST(SelfUpdate, SizeBoundAt500000Bytes) {
    const struct {
        std::size_t size;
        bool replacing;
    } cases[] = {{499'999, false}, {500'000, true}};
    for (const auto& c : cases) {
        UpdateSite site;
        site.publish(std::string(c.size, 'x'));
        const auto result = vardeen::download_and_replace(site.options());
        EXPECT_EQ(result.replacing, c.replacing) << c.size;
        if (c.replacing) {
            ASSERT_EQ(site.replaced.size(), 1u);
            EXPECT_EQ(site.replaced_content.size(), c.size);
            // A successful update logs nothing.
            EXPECT_TRUE(site.log.empty());
            // The staged file stays for the helper, under a name of its own.
            EXPECT_EQ(site.replaced[0].parent_path(), site.staging);
            // The staged file stays in the staging folder under a name starting with
            // "Vardeen_new-".
            EXPECT_EQ(site.replaced[0].filename().string().rfind("Vardeen_new-", 0), 0u);
        } else {
            EXPECT_TRUE(site.replaced.empty());
            EXPECT_EQ(site.log,
                      std::vector<std::string>{
                          "ERROR: Завантажений файл надто малий — скасування оновлення."});
            // A file refused as too small is removed from staging.
            EXPECT_TRUE(site.staged_files().empty());
        }
    }
}

TEST(SelfUpdate, BadOrMissingSignatureIsRefused) {
    const std::string bytes(600'000, 'y');
    const struct {
        const char* name;
        std::string signature;
    } cases[] = {
        {"another file's", support::ed25519_sign("other", support::ed25519_generate().private_key)},
        {"missing", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateSite site;
        site.publish(bytes);
        // Overwrites the valid signature publish() made.
        site.signature = c.signature;
        const auto result = vardeen::download_and_replace(site.options());
        EXPECT_FALSE(result.replacing);
        EXPECT_FALSE(result.error.empty());
        EXPECT_TRUE(site.replaced.empty());
        ASSERT_EQ(site.log.size(), 1u);
        EXPECT_EQ(site.log[0].rfind("ERROR: ", 0), 0u);
        EXPECT_TRUE(site.staged_files().empty());
    }
}

TEST(SelfUpdate, ErrorStatusLeavesAnOlderStagedFileUntouched) {
    UpdateSite site;
    site.publish(std::string(600'000, 'z'));
    site.status = 404;
    // An older file under a different name than new downloads get; an error status must leave it
    // untouched.
    write_text(site.staging / "Vardeen_new.exe", "older download");
    const auto result = vardeen::download_and_replace(site.options());
    EXPECT_FALSE(result.replacing);
    EXPECT_TRUE(site.replaced.empty());
    EXPECT_EQ(site.staged_files(), std::vector<std::string>{"Vardeen_new.exe"});
    EXPECT_EQ(read_text(site.staging / "Vardeen_new.exe"), "older download");
    ASSERT_EQ(site.log.size(), 1u);
    EXPECT_EQ(site.log[0].rfind("ERROR: Update failed: ", 0), 0u);
    EXPECT_NE(site.log[0].find("404"), std::string::npos);
}

TEST(SelfUpdate, NoAddressSendsNothing) {
    UpdateSite site;
    auto options = site.options();
    // With no address, an error is logged and no request is sent.
    options.url.clear();
    const auto result = vardeen::download_and_replace(options);
    EXPECT_FALSE(result.replacing);
    EXPECT_EQ(site.log,
              std::vector<std::string>{"ERROR: downloadUrl відсутній в конфігурації сервера."});
    EXPECT_EQ(site.server.request_count(), 0u);
}

// Longer than any step of an update takes on loopback, far shorter than a stalled transfer's
// read time-out: a stop that is only seen once a transfer gives up takes longer.
constexpr auto kPromptly = std::chrono::seconds(10);

// A quit while the new executable streams in from a server that stalls mid-body ends the
// transfer at once, not after its read time-out, and leaves nothing behind.
TEST(SelfUpdate, AStopRequestAbandonsTheDownload) {
    UpdateSite site;
    std::atomic<bool> stop{false};
    // The first chunk is 100,000 of the promised 600,000 bytes; the next call sets stop and blocks
    // until the server stops, so no more data arrives.
    site.server.get("/Vardeen.exe", [&server = site.server, &stop](const auto&, auto& res) {
        res.set_content_provider(
            600'000, "application/octet-stream",
            [&server, &stop](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (offset == 0) {
                    const std::string part(100'000, 's');
                    sink.write(part.data(), part.size());
                    return true;
                }
                stop = true;  // the window closes while the rest is awaited
                server.wait_for_stop(std::chrono::minutes(2));
                return false;
            });
    });
    auto options = site.options();
    options.stop = &stop;
    // A 30 s read time-out, well above kPromptly, so an end within kPromptly can only come from
    // the stop flag.
    options.timeouts.read = std::chrono::seconds(30);
    const auto before = std::chrono::steady_clock::now();
    const auto result = vardeen::download_and_replace(options);
    EXPECT_LT(std::chrono::steady_clock::now() - before, kPromptly);
    EXPECT_TRUE(stop);
    EXPECT_FALSE(result.replacing);
    EXPECT_FALSE(result.error.empty());
    EXPECT_TRUE(site.replaced.empty());
    EXPECT_TRUE(site.staged_files().empty());
}

// A quit while the signature is being fetched from a server that never answers ends that
// request at once too, not after its time-out.
TEST(SelfUpdate, AStopRequestAbandonsTheSignatureRequest) {
    UpdateSite site;
    site.publish(std::string(600'000, 's'));
    // The signature request blocks until the server stops and never answers.
    site.server.get("/Vardeen.exe.sig", [&server = site.server](const auto&, auto&) {
        server.wait_for_stop(std::chrono::minutes(2));
    });
    std::atomic<bool> stop{false};
    auto options = site.options();
    options.stop = &stop;
    // Wraps the real check so stop is set just before the signature request starts.
    options.verify = [&stop, check = options.verify](support::http::Session& session,
                                                     const std::string& url, const fs::path& file) {
        stop = true;  // the window closes as the check begins
        check(session, url, file);
    };
    const auto before = std::chrono::steady_clock::now();
    const auto result = vardeen::download_and_replace(options);
    EXPECT_LT(std::chrono::steady_clock::now() - before, kPromptly);
    EXPECT_FALSE(result.replacing);
    // A stop during verification yields exactly this error text.
    EXPECT_EQ(result.error, "the update was cancelled");
    EXPECT_TRUE(site.replaced.empty());
    EXPECT_TRUE(site.staged_files().empty());
}

}  // namespace
