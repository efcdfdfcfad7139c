#pragma once
// The launcher's one client of its backend: launcher policy, file manifest, launch parameters
// and the two skin calls. Safe to call from several threads at once (the session is).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "support/http.hpp"

namespace vardeen {

// A refused launch-parameter request; the text is meant for the player.
class LaunchParametersError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A real manifest lists the launcher's own checked files (mods, settings files, resource packs):
// some hundreds of entries of about 150 bytes each, tens of kilobytes in all. Its document
// "/versions.json" also carries the version list. The bounds leave room for ten thousand files
// and keep the worst document near the memory of a real one.
inline constexpr std::uint64_t kMaxManifestBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kMaxManifestEntries = 10'000;
// All values of the document (an entry is three: the object, its path and its hash).
inline constexpr std::size_t kMaxManifestValues = 8 * kMaxManifestEntries;

class APIClient {
  public:
    // Talks to the deployment's backend with the deployment's session options.
    APIClient();
    // Talks to `base_url` (no trailing slash). A "User-Agent" default header is added.
    explicit APIClient(std::string base_url, support::http::SessionOptions options = {});
    APIClient(const APIClient&) = delete;
    APIClient& operator=(const APIClient&) = delete;

    const std::string& base_url() const { return base_url_; }
    support::http::Session& session() { return session_; }

    // The launcher policy (LauncherConfig): eight keys, each the reply's value or its default.
    // Never fails: every failure gives the refusing record (seven keys, `allowed` false).
    nlohmann::ordered_json get_launcher_config();

    // The `files` value of "/versions.json" (a list of ManifestEntry), returned as sent.
    // Never fails: every failure gives an empty list. A document beyond the manifest bounds is
    // neither kept nor parsed whole; a warning names the bound it broke.
    nlohmann::ordered_json get_manifest();

    // The backend's reply (LaunchParameters), unchanged. A refusal throws LaunchParametersError;
    // transport errors and an unreadable 200 reply throw the HTTP client's and JSON reader's
    // errors unchanged.
    nlohmann::ordered_json get_launch_parameters(const std::string& nickname);

    // Uploads a skin file (when skin_path is non-empty) or copies another player's skin.
    // Throws std::invalid_argument when neither is given, the HTTP client's StatusError for a
    // status of 400 or more, and the JSON reader's error for a body that is no JSON.
    nlohmann::ordered_json set_skin(const std::string& nickname,
                                    const std::optional<std::string>& skin_path = std::nullopt,
                                    const std::optional<std::string>& skin_nick = std::nullopt);

    // The address of the player's skin image; "" on every failure.
    std::string get_skin_url(const std::string& nickname);

  private:
    // Query fields common to the policy and launch-parameter requests; the machine identifier
    // is computed afresh on every call.
    support::http::Fields client_payload() const;

    std::string base_url_;
    support::http::Session session_;
};

// The process-wide client, created on first use; it sends nothing until called.
APIClient& api_client();

}  // namespace vardeen
