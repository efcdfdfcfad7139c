#pragma once
// The one authenticity check for installer programs that the library downloads and runs: the
// jar must match the checksum that its Maven repository publishes beside it (the jar's address
// followed by ".sha512", ".sha256" or ".sha1"; the strongest published one counts). The jar is
// digested while it streams and put in place only when it matches, so nothing unverified is
// ever on disk under its name, and no installer runs without passing.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/types.hpp"
#include "support/stream_check.hpp"

namespace rarurarez_idoredur_uri {

// A checksum as a Maven repository publishes it beside an artifact.
struct PublishedChecksum {
    std::string algorithm;  // "sha512", "sha256" or "sha1"
    std::string hex;        // lower-case
    std::string url;        // the checksum file it was read from

    friend bool operator==(const PublishedChecksum&, const PublishedChecksum&) = default;
};

// Reads artifact_url + ".sha512", then ".sha256", then ".sha1" and returns the first one the
// repository has (404 means not published: the next is tried). Throws InstallerNotVerified
// naming the artifact when none is published, when the repository answers a checksum request
// with another status than 200 or 404, or when the file holds no digest of that kind.
PublishedChecksum fetch_published_checksum(const std::string& artifact_url);

// Digests a download with the checksum's algorithm; finish() throws InstallerNotVerified when
// the digest differs from the published one.
class PublishedChecksumValidator : public support::StreamCheck {
  public:
    PublishedChecksumValidator(std::string artifact_url, PublishedChecksum expected);
    ~PublishedChecksumValidator() override;
    void update(std::string_view bytes) override;
    void finish() override;

  private:
    struct State;
    std::string artifact_url_;
    PublishedChecksum expected_;
    std::unique_ptr<State> state_;
};

// Downloads the installer at `url` to `path` (always fetched; download_file reports "Download "
// + the file name through `callback`) after reading its published checksum, verifying it while
// it streams. Throws InstallerNotVerified naming the installer when no checksum is published,
// the download is refused (a status other than 200) or the jar differs; nothing is put at
// `path` then. Transport and file errors pass on.
void download_verified_installer(const std::string& url, const std::filesystem::path& path,
                                 const CallbackDict& callback);

// The installer of one loader version, as download_verified_installer fetches it, except that an
// installer the repository does not have (404 or 410 for the jar itself) is no unverifiable
// program but a version that does not exist: VersionNotFound for `version`.
void download_version_installer(const std::string& url, const std::string& version,
                                const std::filesystem::path& path, const CallbackDict& callback);

}  // namespace rarurarez_idoredur_uri
