#pragma once
// The authenticity check of every program the launcher downloads for itself (the fallback Java
// runtime, the launcher's own update): a detached Ed25519 signature published beside the file,
// at the file's address followed by ".sig", made with the deployment's private key.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/http.hpp"

namespace vardeen {

// The file is not proven to come from the deployment; the text says why (for the player's
// error line and the logs).
class AuthenticityError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where the signature of `url` is published: `url` + ".sig".
std::string signature_url(const std::string& url);

// The signature as published: 64 raw bytes, or their Base64 text (surrounding white space
// allowed). Throws AuthenticityError for anything else.
std::string decode_signature(std::string_view published);

// Fetches the signature of `url` through `session` and checks that `file` (downloaded from `url`)
// carries it under `public_key_base64` (Base64 of 32 raw bytes; the deployment's key by default).
// Throws AuthenticityError when the key is missing or unusable, the signature is missing or
// malformed, or it does not match; transport errors of the signature request pass on unchanged.
void verify_authenticity(support::http::Session& session, const std::string& url,
                         const std::filesystem::path& file);
void verify_authenticity(support::http::Session& session, const std::string& url,
                         const std::filesystem::path& file, const std::string& public_key_base64);

}  // namespace vardeen
