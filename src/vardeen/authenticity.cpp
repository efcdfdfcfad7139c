/*
 * Checks a downloaded file against a detached Ed25519 signature fetched from the download's
 * address plus ".sig", using a Base64 public key from the deployment or from the caller. The key
 * is decoded first, so a missing or malformed key fails before any request is sent. The signature
 * may be published raw or as Base64, and every failure ends in AuthenticityError.
 */
#include "vardeen/authenticity.hpp"

#include <chrono>
#include <stdexcept>

#include "support/base64.hpp"
#include "support/http.hpp"
#include "support/signature.hpp"
#include "support/text.hpp"
#include "vardeen/deployment.hpp"

namespace vardeen {
namespace {

// A signature is 64 bytes; its Base64 text with line ends stays far below this.
constexpr std::size_t k_max_signature_size = 1024;

std::string decode_key(const std::string& public_key_base64) {
    if (public_key_base64.empty()) {
        throw AuthenticityError("no signing key is configured, so the download cannot be trusted");
    }
    std::string key;
    try {
        // Bad Base64 is swallowed and leaves key empty, so the size check below reports it as an
        // invalid key.
        key = support::base64_decode(support::trim(public_key_base64));
    } catch (const std::invalid_argument&) {
    }
    if (key.size() != support::k_ed25519_public_key_size) {
        throw AuthenticityError("the configured signing key is not a valid Ed25519 public key");
    }
    return key;
}

}  // namespace

std::string signature_url(const std::string& url) {
    return url + ".sig";
}

std::string decode_signature(std::string_view published) {
    // A body of exactly the signature size is taken as raw bytes. Base64 of 64 bytes is 88
    // characters, so the two forms cannot be confused.
    if (published.size() == support::k_ed25519_signature_size) {
        return std::string(published);
    }
    std::string signature;
    // Longer bodies are not decoded at all and fall through to the malformed-signature error.
    if (published.size() <= k_max_signature_size) {
        try {
            signature = support::base64_decode(support::trim(published));
        } catch (const std::invalid_argument&) {
        }
    }
    if (signature.size() != support::k_ed25519_signature_size) {
        throw AuthenticityError("the published signature is malformed");
    }
    return signature;
}

void verify_authenticity(support::http::Session& session, const std::string& url,
                         const std::filesystem::path& file) {
    verify_authenticity(session, url, file, deployment().signing_public_key);
}

void verify_authenticity(support::http::Session& session, const std::string& url,
                         const std::filesystem::path& file, const std::string& public_key_base64) {
    const std::string key = decode_key(public_key_base64);
    const std::string address = signature_url(url);
    const auto reply =
        session.get(address, {}, {std::chrono::seconds(30), std::chrono::seconds(30)});
    // Any status but 200, 404 and 500 alike, counts as no published signature.
    if (reply.status != 200) {
        throw AuthenticityError("no signature is published for the download (HTTP " +
                                std::to_string(reply.status) + " for " +
                                support::http::address_for_text(address) + ")");
    }
    const std::string signature = decode_signature(reply.body);
    if (!support::ed25519_verify_file(file, signature, key)) {
        throw AuthenticityError("the signature of " + file.filename().string() +
                                " does not match: the file was not published by the deployment");
    }
}

}  // namespace vardeen
