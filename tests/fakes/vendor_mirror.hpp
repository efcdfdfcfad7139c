#pragma once
// A loopback stand-in for the game vendor's services, built from the real documents in the
// fixtures folder.
//
//   fakes::VendorMirror mirror(fakes::MirrorOptions::for_tests({"1.21.1", "1.12.2"}));
//   rarurarez_idoredur_uri::ScopedServiceSettings settings(mirror.settings());
//   install_minecraft_version("1.21.1", dir);
//
// Every body is synthetic: deterministic bytes of the real size (or capped by
// `max_file_size`), unique per original file, so that hashes can be checked end to end. Every
// document is rewritten to be self-consistent: each address points at this server, each
// `sha1`/`size` is the one of what the server sends. Native classifier jars are real ZIP
// archives; runtime files with an LZMA form are served compressed under their own address.
//
// One port serves everything:
//   /mc/game/version_manifest_v2.json                         version manifest
//   /v1/packages/<sha1>/<name>.json                           version documents, asset
//                                                              indexes, runtime manifests
//   /v1/products/java-runtime/<...>/all.json                  the runtime list
//   /v1/objects/<sha1>/<name>                                 client jars, logging
//                                                              configurations, runtime files
//   /libraries/<maven path>                                   the library repository
//   /assets/<first two hex digits>/<hash>                     the asset object store
//
// The library reaches it through settings(): vendor_meta = url(), vendor_libraries =
// url("/libraries"), vendor_assets = url("/assets") (a launcher process takes the same three
// through its deployment settings). `MirrorOptions::port` fixes the port for a long-running
// stand-in; bodies live in memory and the server keeps connections alive.
//
// Faults can be injected per path; every request is logged. Safe to use from any thread.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "rarurarez_idoredur_uri/service_settings.hpp"

namespace fakes {

struct MirrorVersion {
    std::string id;
    nlohmann::ordered_json document;  // the version document as the vendor publishes it
    // The asset index the document names; none serves an index without objects.
    std::optional<nlohmann::ordered_json> asset_index;
    // Keep every n-th object of the index (in document order).
    std::size_t asset_stride = 1;
    // Keep `javaVersion`; without it installing the version installs no runtime.
    bool keep_java_version = true;
    // The client jar's real bytes (e.g. a small program), instead of synthetic ones.
    std::optional<std::string> client_jar;

    // vendor/<id>.json and the index it names from the fixtures folder.
    static MirrorVersion from_fixtures(const std::string& id);
};

// Where the mirror serves the runtime list.
inline constexpr std::string_view kRuntimeListPath =
    "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";

struct MirrorOptions {
    std::vector<MirrorVersion> versions;
    // Serve the runtime list and one runtime (the fixtures' manifest, ~300 files) for every
    // runtime name the list offers on any platform.
    bool runtime = true;
    // Caps every synthetic body (tests use a few dozen bytes; none keeps the real sizes).
    std::optional<std::size_t> max_file_size;
    std::string host = "127.0.0.1";
    int port = 0;  // 0: a free port
    std::size_t threads = 64;

    // The given fixture versions with bodies of at most 64 bytes.
    static MirrorOptions for_tests(const std::vector<std::string>& ids);
    // The same without a Java runtime: no runtime service, and the versions name none (the
    // loader and modpack tests run their installers with the test machine's Java).
    static MirrorOptions without_runtime(const std::vector<std::string>& ids);
};

struct MirrorFault {
    enum class Kind {
        NotFound,     // 404
        ServerError,  // 500
        Reset,        // announce the full length, send `after_bytes`, close the connection
        WrongBody,    // 200 with bytes of the right length but other content
        Stall,        // send headers and `after_bytes`, then wait `stall_for` (or until stop)
        Endless,      // 200 with the body, then more bytes without end and without a length
    };
    Kind kind = Kind::NotFound;
    std::size_t after_bytes = 0;
    std::optional<std::chrono::milliseconds> stall_for;
    // How many requests get the fault before it clears itself; none: until cleared.
    std::optional<std::size_t> remaining;

    static MirrorFault not_found() { return {Kind::NotFound, 0, std::nullopt, std::nullopt}; }
    static MirrorFault server_error() { return {Kind::ServerError, 0, std::nullopt, std::nullopt}; }
    static MirrorFault reset_after(std::size_t bytes) {
        return {Kind::Reset, bytes, std::nullopt, std::nullopt};
    }
    static MirrorFault wrong_body() { return {Kind::WrongBody, 0, std::nullopt, std::nullopt}; }
    // Until the client hangs up or the mirror stops (at most fakes::kEndlessGuard bytes).
    static MirrorFault endless() { return {Kind::Endless, 0, std::nullopt, std::nullopt}; }
    // `pause` none: until the mirror stops.
    static MirrorFault stall(std::size_t after, std::optional<std::chrono::milliseconds> pause) {
        return {Kind::Stall, after, pause, std::nullopt};
    }

    // The same fault for the next `requests` requests only (at least one).
    MirrorFault times(std::size_t requests) const {
        MirrorFault limited = *this;
        limited.remaining = std::max<std::size_t>(requests, 1);
        return limited;
    }
};

struct MirrorRequest {
    std::string path;
    int status = 0;
    std::uint64_t bytes = 0;  // body bytes sent
    int remote_port = 0;      // tells the client's connections apart
};

struct MirrorFile {
    std::string path;
    std::string sha1;
    std::uint64_t size = 0;
};

class VendorMirror {
  public:
    explicit VendorMirror(MirrorOptions options);
    ~VendorMirror();
    VendorMirror(const VendorMirror&) = delete;
    VendorMirror& operator=(const VendorMirror&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>" + path.
    std::string url(std::string_view path = "") const;
    // The library's service settings pointed at this mirror (other fields from `base`).
    rarurarez_idoredur_uri::ServiceSettings settings(
        rarurarez_idoredur_uri::ServiceSettings base = {}) const;

    // The documents as served.
    nlohmann::ordered_json version_manifest() const;
    nlohmann::ordered_json version_document(const std::string& id) const;
    nlohmann::ordered_json asset_index(const std::string& id) const;
    nlohmann::ordered_json runtime_list() const;
    nlohmann::ordered_json runtime_manifest() const;

    // Every path the mirror serves, with the SHA-1 and size of its body.
    std::vector<MirrorFile> files() const;
    // The body served at a path (an address of this mirror is accepted too).
    std::optional<std::string> body(std::string_view path) const;
    // Serves `content` at `path` (replacing what was there); returns its address.
    std::string put(const std::string& path, std::string content);

    // Faults stay until cleared (or used up, see MirrorFault::times). `path` may also be an
    // address of this mirror.
    void inject(std::string_view path, MirrorFault fault);
    void clear_faults();

    std::vector<MirrorRequest> requests() const;
    // Paths of the requests answered with 200, in arrival order.
    std::vector<std::string> fetched_paths() const;
    void clear_requests();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fakes
