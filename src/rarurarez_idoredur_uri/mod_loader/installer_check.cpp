/*
 * Verifies installer downloads against the checksum that their Maven repository publishes beside
 * them. fetch_published_checksum tries .sha512, .sha256 and .sha1 in that order and keeps the
 * first one published. download_verified_installer must call it before the download, because each
 * transfer's validator is built from that result and digests the bytes as they are written.
 * download_version_installer wraps the download and, only after a verification failure, probes the
 * jar's own address to tell an absent version from an unverifiable installer.
 */
#include "rarurarez_idoredur_uri/mod_loader/installer_check.hpp"

#include <array>
#include <cctype>
#include <optional>
#include <utility>

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "support/digest.hpp"
#include "support/http.hpp"

namespace rarurarez_idoredur_uri {

namespace {

// hex_length is the digest's size in hex characters; it lets a checksum file of the wrong kind be
// rejected.
struct Algorithm {
    std::string_view name;
    std::size_t hex_length;
};

// Strongest first.
constexpr std::array<Algorithm, 3> kAlgorithms{{{"sha512", 128}, {"sha256", 64}, {"sha1", 40}}};

// A checksum file holds the hex digest, sometimes followed by blanks and the file's name.
constexpr std::size_t kChecksumFileLimit = 4096;

// Installers are a few megabytes; a body far beyond that is no installer.
constexpr std::size_t kInstallerSizeLimit = std::size_t{256} << 20;

// Any name other than "sha512" or "sha256" gets SHA-1.
std::unique_ptr<support::Digest> make_digest(std::string_view algorithm) {
    if (algorithm == "sha512") {
        return std::make_unique<support::Sha512>();
    }
    if (algorithm == "sha256") {
        return std::make_unique<support::Sha256>();
    }
    return std::make_unique<support::Sha1>();
}

// The first word of the file, lower-cased, when it is a digest of the expected length.
std::optional<std::string> digest_of(std::string_view body, std::size_t hex_length) {
    // Leading blanks and line breaks are skipped, and the word ends at the next one. Example: "
    // AB12…(64 hex)  installer.jar\n" yields those 64 characters lower-cased.
    const auto first = body.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const auto end = body.find_first_of(" \t\r\n", first);
    const std::string_view word =
        body.substr(first, end == std::string_view::npos ? std::string_view::npos : end - first);
    // A word of the wrong length is refused, for instance a 40-character SHA-1 served under
    // .sha256.
    if (word.size() != hex_length) {
        return std::nullopt;
    }
    std::string hex;
    for (const char c : word) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            return std::nullopt;
        }
        hex.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return hex;
}

// Whether the repository says it has nothing at the address (404 or 410); the transfer ends at
// the first piece of the body.
bool is_missing(const std::string& url) {
    struct BodyArrived {};
    support::http::StreamHandlers handlers;
    // Any body bytes end the probe with false before the status is read; only a response whose
    // body never reaches the handler is judged by its status.
    handlers.on_data = [](std::string_view) { throw BodyArrived{}; };
    try {
        const long status =
            library_session()
                ->stream_get(url, handlers, library_timeouts(), {{"user-agent", get_user_agent()}})
                .status;
        return status == 404 || status == 410;
    } catch (const BodyArrived&) {
        return false;
    }
}

}  // namespace

PublishedChecksum fetch_published_checksum(const std::string& artifact_url) {
    const auto session = library_session();
    // Strongest first: a repository that publishes both .sha512 and .sha1 is checked with SHA-512.
    for (const Algorithm& algorithm : kAlgorithms) {
        const std::string url = artifact_url + "." + std::string(algorithm.name);
        std::string body;
        support::http::StreamHandlers handlers;
        // The handler's answer depends only on the status: only 200 says yes.
        handlers.on_headers = [](long status, const support::http::Fields&) {
            return status == 200;
        };
        handlers.on_data = [&](std::string_view chunk) {
            // Throwing here aborts the transfer and bounds memory at 4096 bytes; the error names
            // the artifact.
            if (body.size() + chunk.size() > kChecksumFileLimit) {
                throw InstallerNotVerified(artifact_url, "its checksum file " +
                                                             support::http::address_for_text(url) +
                                                             " is too large to be one");
            }
            body.append(chunk);
        };
        const support::http::Response response = session->stream_get(
            url, handlers, library_timeouts(), {{"user-agent", get_user_agent()}});
        // A 404 means this kind is not published, so the next weaker one is tried. Any other
        // status other than 200 stops the search instead, so a server error never falls back to a
        // weaker algorithm.
        if (response.status == 404) {
            continue;
        }
        if (response.status != 200) {
            throw InstallerNotVerified(
                artifact_url, "its repository answered HTTP " + std::to_string(response.status) +
                                  " for the checksum " + support::http::address_for_text(url));
        }
        std::optional<std::string> hex = digest_of(body, algorithm.hex_length);
        if (!hex) {
            throw InstallerNotVerified(artifact_url,
                                       "the checksum file " + support::http::address_for_text(url) +
                                           " holds no " + std::string(algorithm.name) + " digest");
        }
        // The checksum file's address is kept so that a later mismatch can name where the expected
        // digest came from.
        return PublishedChecksum{std::string(algorithm.name), std::move(*hex), url};
    }
    throw InstallerNotVerified(artifact_url,
                               "its repository publishes no checksum for it (.sha512, .sha256 "
                               "or .sha1)");
}

// The digest object sits behind a pointer declared only in this file.
struct PublishedChecksumValidator::State {
    std::unique_ptr<support::Digest> digest;
};

PublishedChecksumValidator::PublishedChecksumValidator(std::string artifact_url,
                                                       PublishedChecksum expected)
    : artifact_url_(std::move(artifact_url)),
      expected_(std::move(expected)),
      state_(std::make_unique<State>(State{make_digest(expected_.algorithm)})) {}

PublishedChecksumValidator::~PublishedChecksumValidator() = default;

void PublishedChecksumValidator::update(std::string_view bytes) {
    state_->digest->update(bytes);
}

// Runs after all bytes have been fed. The comparison is exact text, against the hex that digest_of
// lower-cased.
void PublishedChecksumValidator::finish() {
    const std::string actual = state_->digest->hex_digest();
    if (actual != expected_.hex) {
        throw InstallerNotVerified(
            artifact_url_, "its " + expected_.algorithm + " digest is " + actual + " but " +
                               support::http::address_for_text(expected_.url) + " publishes " +
                               expected_.hex);
    }
}

void download_verified_installer(const std::string& url, const std::filesystem::path& path,
                                 const CallbackDict& callback) {
    // The checksum is fetched before any installer byte is requested, so its errors throw before a
    // download starts.
    const PublishedChecksum expected = fetch_published_checksum(url);
    DownloadFileOptions options;
    options.callback = callback;
    options.overwrite = true;
    options.require_ok = true;
    // Each transfer gets fresh checks, fed while the body streams.
    options.checks = {
        size_at_most(kInstallerSizeLimit, DownloadCheck::Feed::received),
        DownloadCheck{DownloadCheck::Feed::written, [expected](const std::string& from) {
                          return std::make_unique<PublishedChecksumValidator>(from, expected);
                      }}};
    try {
        download_file(url, path, options);
    } catch (const support::http::StatusError& refused) {
        throw InstallerNotVerified(
            url, "the download was refused (HTTP " + std::to_string(refused.status()) + ")");
    }
}

void download_version_installer(const std::string& url, const std::string& version,
                                const std::filesystem::path& path, const CallbackDict& callback) {
    try {
        download_verified_installer(url, path, callback);
    } catch (const InstallerNotVerified&) {
        // The probe's own failure leaves missing false, so the original error is rethrown.
        bool missing = false;
        try {
            missing = is_missing(url);
        } catch (const std::exception&) {
            // The probe tells nothing: the refusal stands.
        }
        // Only a 404 or 410 for the jar itself becomes VersionNotFound; otherwise the bare throw
        // rethrows the original InstallerNotVerified with its type kept.
        if (missing) {
            throw VersionNotFound(version);
        }
        throw;
    }
}

}  // namespace rarurarez_idoredur_uri
