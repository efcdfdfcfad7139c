/*
 * Runs an in-process HTTP server that imitates the vendor's metadata, library, asset and Java
 * runtime hosts for tests. The constructor binds a port, then build() rewrites fixture documents
 * so that each download points at this server and carries the sha1 and size of a synthetic body.
 * Most bodies are a 32-byte tag followed by a prefix of one shared pseudo-random pool, so little
 * memory is held per file. Bodies live in a path-keyed map that handle() reads under a shared
 * lock; faults, the request log and the stop flag share a second mutex. Tests inject per-path
 * faults and read back what clients fetched, and the destructor wakes stalled responses and shuts
 * live connections before joining the server thread.
 */
#include "fakes/vendor_mirror.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>

#include <httplib.h>
#include <lzma.h>

#include "fakes/http_server.hpp"
#include "fakes/zip_builder.hpp"
#include "support/digest.hpp"
#include "test_paths.hpp"

namespace fakes {

using Json = nlohmann::ordered_json;

namespace {

// Path of the version list; build() serves the rewritten manifest here.
constexpr std::string_view kManifestPath = "/mc/game/version_manifest_v2.json";
// Width of a synthetic body's tag: the tag is padded with spaces to this length, unless the body
// itself is shorter.
constexpr std::size_t kTagSize = 32;
// Largest piece handed to the sink per provider call (1 MiB), so even a huge body is written in
// bounded slices.
constexpr std::size_t kChunk = 1 << 20;

// What one path serves: `head` followed by the first `pool_bytes` of the shared pool.
struct Body {
    // Bytes unique to this body: a tag for synthetic bodies, or the whole content for materialized
    // ones.
    std::string head;
    // Length of the pool prefix that follows head; zero for materialized bodies.
    std::size_t pool_bytes = 0;
    // Hex digest of head plus the pool prefix, written into documents so clients can check what
    // they download.
    std::string sha1;
    std::string content_type = "application/octet-stream";

    // Length served and written into documents as "size", e.g. a 32-byte head plus 32 pool bytes
    // gives 64.
    std::uint64_t size() const { return head.size() + pool_bytes; }
};
using BodyPtr = std::shared_ptr<const Body>;

// Hex sha1 of the given bytes, used for keys and materialized bodies.
std::string sha1_of(std::string_view data) {
    return support::sha1_hex(data);
}

// Text after the last '/', or the whole string when there is none; e.g. ".../objects/ab/libjli.so"
// gives "libjli.so".
std::string last_component(const std::string& url) {
    const auto slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// Bytes that repeat earlier stretches about as often as program files do: LZMA packs them
// about four to five times, like the vendor's runtime files, and decodes them as slowly.
std::string make_pool(std::size_t size) {
    // Fixed seed, so every run and every mirror builds the same pool and therefore the same
    // digests.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::string pool;
    // A step overshoots the target by at most 64 bytes (a copy of up to 64), so the buffer never
    // reallocates while push_back reads from it.
    pool.reserve(size + 64);
    while (pool.size() < size) {
        const std::uint64_t r = next();
        // After the first 1024 bytes, about three in seven steps copy an earlier stretch instead
        // of adding new bytes.
        if (pool.size() > 1024 && r % 7 < 3) {
            // Copy length is 4..64 bytes; the distance back is 1..32768 and never more than the
            // bytes already written. When distance is shorter than length, the copy repeats bytes
            // it has just written.
            const std::size_t length = 4 + (r >> 8) % 61;
            const std::size_t distance = 1 + (r >> 16) % std::min<std::size_t>(pool.size(), 32768);
            const std::size_t from = pool.size() - distance;
            for (std::size_t i = 0; i < length; ++i) {
                pool.push_back(pool[from + i]);
            }
        } else {
            // Otherwise 1..8 new bytes, each taken from a different bit window of the same random
            // value.
            for (std::size_t i = 0, n = 1 + (r >> 8) % 8; i < n; ++i) {
                pool.push_back(static_cast<char>((r >> (16 + 5 * i)) & 0xff));
            }
        }
    }
    // Drops the overshoot, so the pool is exactly `size` bytes.
    pool.resize(size);
    return pool;
}

std::string xz_compress(std::string_view data) {
    // Inputs under 4 MiB are encoded in one call at preset 0 into a buffer sized by the library's
    // worst-case bound, so the output always fits.
    if (data.size() < (std::size_t{4} << 20)) {
        std::string out(lzma_stream_buffer_bound(data.size()), '\0');
        std::size_t written = 0;
        if (lzma_easy_buffer_encode(0, LZMA_CHECK_CRC64, nullptr,
                                    reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                                    reinterpret_cast<std::uint8_t*>(out.data()), &written,
                                    out.size()) != LZMA_OK) {
            throw std::runtime_error("vendor mirror: xz compression failed");
        }
        out.resize(written);
        return out;
    }
    // Large bodies are cut into blocks compressed on all cores (the decoder reads them as one
    // stream), so building a mirror of real sizes stays quick.
    lzma_mt mt{};
    // hardware_concurrency() may report 0; at least one encoder thread is always used.
    mt.threads = std::max(1u, std::thread::hardware_concurrency());
    // Blocks of 2 MiB are the units the encoder threads compress independently.
    mt.block_size = 1 << 21;
    mt.preset = 0;
    mt.check = LZMA_CHECK_CRC64;
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_stream_encoder_mt(&stream, &mt) != LZMA_OK) {
        throw std::runtime_error("vendor mirror: xz encoder");
    }
    std::string out(lzma_stream_buffer_bound(data.size()), '\0');
    stream.next_in = reinterpret_cast<const std::uint8_t*>(data.data());
    stream.avail_in = data.size();
    stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream.avail_out = out.size();
    lzma_ret ret = LZMA_OK;
    // With LZMA_FINISH, lzma_code returns LZMA_OK while work remains and LZMA_STREAM_END once the
    // whole stream is written; any other value ends the loop as an error.
    while ((ret = lzma_code(&stream, LZMA_FINISH)) == LZMA_OK) {
    }
    // Bytes produced are the buffer length minus the space still unused.
    const std::size_t written = out.size() - stream.avail_out;
    lzma_end(&stream);
    // The stream is freed before the check, so a failure does not leak the encoder.
    if (ret != LZMA_STREAM_END) {
        throw std::runtime_error("vendor mirror: xz compression failed");
    }
    out.resize(written);
    return out;
}

// A jar holding one shared library of about `size` bytes next to a manifest, as the vendor's
// native classifier jars do.
std::string make_native_jar(const std::string& classifier, const std::string& artifact,
                            const std::string& content) {
    std::string library;
    // The library file name follows the classifier's platform: "natives-windows" with artifact
    // "lwjgl" gives "lwjgl64.dll", a macOS classifier gives "liblwjgl.dylib", and anything else
    // gives "liblwjgl.so".
    if (classifier.find("windows") != std::string::npos) {
        library = artifact + "64.dll";
    } else if (classifier.find("osx") != std::string::npos ||
               classifier.find("macos") != std::string::npos) {
        library = "lib" + artifact + ".dylib";
    } else {
        library = "lib" + artifact + ".so";
    }
    // A directory entry, a minimal manifest and the library, each with its Unix mode.
    return zip_bytes({{"META-INF/", "", 0755},
                      {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n", 0644},
                      {library, content, 0644}});
}

// Runs fn(0..count-1) on all cores.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& fn) {
    // One thread per core, capped by the number of items and never fewer than one, so a count of 0
    // starts a single worker that exits at once.
    const std::size_t workers =
        std::max<std::size_t>(1, std::min<std::size_t>(std::thread::hardware_concurrency(), count));
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            // Each worker claims the next unclaimed index from the shared atomic counter until all
            // are taken, so no index runs twice.
            for (std::size_t i = next++; i < count; i = next++) {
                try {
                    fn(i);
                } catch (...) {
                    const std::lock_guard lock(failure_mutex);
                    if (!failure) {
                        failure = std::current_exception();
                    }
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Rethrown on the caller's thread only after every worker has joined.
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The largest "size" anywhere in a document.
std::uint64_t largest_size(const Json& value) {
    std::uint64_t largest = 0;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            // Only an unsigned "size" is counted; a "size" holding an object or array is searched
            // like any other member.
            if (key == "size" && member.is_number_unsigned()) {
                largest = std::max(largest, member.get<std::uint64_t>());
            } else {
                largest = std::max(largest, largest_size(member));
            }
        }
    } else if (value.is_array()) {
        for (const auto& member : value) {
            largest = std::max(largest, largest_size(member));
        }
    }
    return largest;
}

// Request paths arrive decoded; addresses in documents may carry %XX escapes.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "%2F" followed by more text becomes "/"; a '%' not followed by two hex digits is copied
        // unchanged.
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

Json read_json(const std::filesystem::path& path) {
    return Json::parse(test_support::read_text(path));
}

// Appends without the key search of Json's operator[], which makes big objects quadratic.
void append_member(Json& object, std::string key, Json value) {
    // Appending directly skips any duplicate check, so callers must pass keys the object does not
    // already hold.
    object.get_ref<Json::object_t&>().emplace_back(std::move(key), std::move(value));
}

}  // namespace

MirrorVersion MirrorVersion::from_fixtures(const std::string& id) {
    MirrorVersion version;
    version.id = id;
    // The version document comes from the fixture "vendor/<id>.json"; parsing errors propagate to
    // the caller.
    version.document = read_json(test_support::fixture("vendor/" + id + ".json"));
    const std::string assets = version.document.value("assets", "");
    // The plain index file is tried before the reindented one, and the first regular file found
    // wins.
    for (const std::string& name : {assets + ".json", assets + ".reindented.json"}) {
        const auto path = test_support::fixture("vendor/assets-indexes/" + name);
        // A document with no "assets" value gets no asset index.
        if (!assets.empty() && std::filesystem::is_regular_file(path)) {
            // Read unordered (keys sorted) and converted: linear, where reading a big object
            // into the ordered type directly is quadratic.
            version.asset_index = Json(nlohmann::json::parse(test_support::read_text(path)));
            break;
        }
    }
    return version;
}

MirrorOptions MirrorOptions::for_tests(const std::vector<std::string>& ids) {
    MirrorOptions options;
    for (const auto& id : ids) {
        options.versions.push_back(MirrorVersion::from_fixtures(id));
    }
    // Caps every synthetic body at 64 bytes (see capped), so tests hash and transfer little data
    // whatever sizes the fixtures list.
    options.max_file_size = 64;
    // Each kept-alive connection holds a server thread: enough for an installation's pools at
    // once (libraries or assets beside the Java runtime), or waiting clients stall.
    options.threads = 48;
    return options;
}

MirrorOptions MirrorOptions::without_runtime(const std::vector<std::string>& ids) {
    MirrorOptions options = for_tests(ids);
    // The runtime list and manifest are not built, and javaVersion is removed from each document
    // so clients are not pointed at a runtime.
    options.runtime = false;
    for (MirrorVersion& version : options.versions) {
        version.keep_java_version = false;
    }
    return options;
}

struct VendorMirror::Impl {
    // Options as given to the constructor; read during build and while serving.
    MirrorOptions options;
    // Shared bytes every synthetic body takes its prefix from; sized once in build() to the
    // largest capped size.
    std::string pool;

    // Guards bodies: handle() and readers take it shared, serve() takes it exclusive.
    mutable std::shared_mutex bodies_mutex;
    // Served bodies keyed by percent-decoded path; shared pointers keep a body alive for a
    // response even if the path is replaced meanwhile.
    std::unordered_map<std::string, BodyPtr> bodies;

    // Guards faults, log and stopping, and is the mutex stop_signal waits with.
    mutable std::mutex state_mutex;
    // Pending fault per decoded path.
    std::map<std::string, MirrorFault> faults;
    // Every handled request in arrival order.
    std::vector<MirrorRequest> log;
    // Wakes Stall responses when stopping is set.
    std::condition_variable stop_signal;
    bool stopping = false;

    // The served version list, kept for version_manifest().
    Json manifest;
    // Rewritten version documents by id.
    std::map<std::string, Json> documents;
    // Rewritten asset indexes by version id.
    std::map<std::string, Json> indexes;
    // Bodies already made for library paths, so a path shared by several versions serves one
    // content.
    std::map<std::string, Body> library_bodies;  // by path under /libraries/
    Json runtime_list;
    Json runtime_manifest;

    // Runs on thread; every request goes through handle().
    httplib::Server server;
    std::thread thread;
    // Bound port, set by the constructor before build() writes addresses.
    int port = 0;

    std::string base() const { return "http://" + options.host + ":" + std::to_string(port); }

    // Accepts a full address or a bare path: the base is stripped when present, then escapes are
    // decoded, so both forms find the same body key.
    std::string strip_base(std::string_view path) const {
        const std::string prefix = base();
        if (path.substr(0, prefix.size()) == prefix) {
            path.remove_prefix(prefix.size());
        }
        return percent_decode(path);
    }

    // Sizes above max_file_size are cut to it; with no limit set, the real size is used. With the
    // test limit of 64, a 5,000,000-byte file becomes 64 bytes.
    std::size_t capped(std::uint64_t size) const {
        if (options.max_file_size && size > *options.max_file_size) {
            return *options.max_file_size;
        }
        return static_cast<std::size_t>(size);
    }

    // A synthetic body of `size` bytes that depends only on `key`.
    Body synthetic(const std::string& key, std::uint64_t real_size) const {
        // The key fixes the tag, so equal keys give equal bodies and digests.
        const std::size_t size = capped(real_size);
        Body body;
        // The tag holds the first 16 hex digits of the key's sha1, making different keys give
        // different content even with the same size.
        body.head = "vardeen-mirror " + sha1_of(key).substr(0, 16) + "\n";
        body.head.resize(kTagSize, ' ');
        // Bodies shorter than the tag are just a prefix of it: a size of 10 keeps 10 tag bytes and
        // no pool bytes.
        if (size < body.head.size()) {
            body.head.resize(size);
        }
        // Otherwise the pool fills the rest: with size 64, head is 32 bytes and pool_bytes is 32.
        body.pool_bytes = size - body.head.size();
        support::Sha1 digest;
        digest.update(body.head);
        // The digest covers exactly the bytes handle() sends: head, then the pool prefix.
        digest.update(std::string_view(pool).substr(0, body.pool_bytes));
        body.sha1 = digest.hex_digest();
        return body;
    }

    static Body materialized(std::string content, std::string content_type) {
        Body body;
        body.sha1 = sha1_of(content);
        body.head = std::move(content);
        body.content_type = std::move(content_type);
        return body;
    }

    std::string materialize(const Body& body) const {
        // Builds the full content in memory; used for compression, jar building and body().
        return body.head + pool.substr(0, body.pool_bytes);
    }

    // Registers a body; returns its address.
    std::string serve(const std::string& path, Body body) {
        const std::unique_lock lock(bodies_mutex);
        // The body is stored under the decoded path, because request paths reach handle() already
        // decoded, while the returned address keeps the path as given. A path registered twice
        // keeps only the later body.
        bodies[percent_decode(path)] = std::make_shared<const Body>(std::move(body));
        return base() + path;
    }

    // The server's threads wait out the keep-alive time of idle client connections (five
    // seconds) before they notice a stop; shutting those sockets down ends the wait at once.
    void close_connections() const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
            int fd = -1;
            const std::string name = entry.path().filename().string();
            // Entries whose names are not numbers leave fd at -1 and are skipped.
            std::from_chars(name.data(), name.data() + name.size(), fd);
            sockaddr_in local{};
            socklen_t length = sizeof local;
            // Only IPv4 sockets whose local port is the mirror's are shut down; failed lookups and
            // other sockets are skipped.
            if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
                local.sin_family != AF_INET || ntohs(local.sin_port) != port) {
                continue;
            }
            ::shutdown(fd, SHUT_RDWR);
        }
    }

    void build();
    void build_runtime();
    Json build_version(MirrorVersion version);
    void rewrite_libraries(Json& libraries);

    void handle(const httplib::Request& request, httplib::Response& response);
};

// Sizes are gathered from every document, index and the runtime manifest first, because the pool
// must be long enough for the largest body before any synthetic body is made.
void VendorMirror::Impl::build() {
    std::uint64_t largest = 0;
    for (const auto& version : options.versions) {
        largest = std::max(largest, largest_size(version.document));
        if (version.asset_index) {
            largest = std::max(largest, largest_size(*version.asset_index));
        }
    }
    Json runtime_source;
    if (options.runtime) {
        runtime_source = read_json(test_support::fixture(
            "vendor/java-runtime/jre-legacy-linux-8u202-manifest.prism-testdata.json"));
        largest = std::max(largest, largest_size(runtime_source));
    }
    // Since every pool_bytes is at most capped(largest), every body's prefix lies inside the pool.
    pool = make_pool(capped(largest));
    if (options.runtime) {
        // The runtime is built before the versions, so its files are registered first.
        runtime_manifest = std::move(runtime_source);
        build_runtime();
    }

    const Json fixture_manifest =
        read_json(test_support::fixture("vendor/version_manifest_v2.json"));
    std::map<std::string, Json> entries;
    for (auto& version : options.versions) {
        const std::string id = version.id;
        // Type and id are read before the document is moved into build_version.
        const std::string type = version.document.value("type", "release");
        const Json document = build_version(std::move(version));
        // The address names the document's own digest, as the vendor's do.
        Body body = materialized(document.dump(), "application/json");
        const std::string sha1 = body.sha1;
        const std::string url = serve("/v1/packages/" + sha1 + "/" + id + ".json", std::move(body));
        entries[id] =
            Json{{"id", id},
                 {"type", type},
                 {"url", url},
                 {"time", document.value("time", "2000-01-01T00:00:00+00:00")},
                 {"releaseTime", document.value("releaseTime", "2000-01-01T00:00:00+00:00")},
                 {"sha1", sha1},
                 {"complianceLevel", document.value("complianceLevel", 0)}};
        documents[id] = document;
    }
    // Fixture order first, versions the fixture does not list after them.
    Json listed = Json::array();
    // Versions keep the fixture's order and fields, with only url and sha1 replaced.
    for (const auto& entry : fixture_manifest.at("versions")) {
        const auto found = entries.find(entry.at("id").get<std::string>());
        if (found != entries.end()) {
            Json rewritten = entry;
            rewritten["url"] = found->second["url"];
            rewritten["sha1"] = found->second["sha1"];
            listed.push_back(std::move(rewritten));
            // Erasing matched ids leaves in entries only versions the fixture does not list.
            entries.erase(found);
        }
    }
    // The remaining versions follow in ascending id order, the map's order.
    for (auto& [id, entry] : entries) {
        listed.push_back(std::move(entry));
    }
    std::string release;
    std::string snapshot;
    for (const auto& entry : listed) {
        const std::string type = entry.value("type", "");
        // "latest" takes the first release and the first snapshot in listed order.
        if (release.empty() && type == "release") {
            release = entry["id"];
        }
        if (snapshot.empty() && type == "snapshot") {
            snapshot = entry["id"];
        }
    }
    // With no snapshot listed, the latest snapshot falls back to the latest release.
    manifest = Json{
        {"latest", {{"release", release}, {"snapshot", snapshot.empty() ? release : snapshot}}},
        {"versions", listed}};
    serve(std::string(kManifestPath), materialized(manifest.dump(2), "application/json"));
}

void VendorMirror::Impl::build_runtime() {
    // Only entries of type "file" get bodies; directories and links are left unchanged.
    Json& files = runtime_manifest.at("files");
    std::vector<Json*> entries;
    for (auto& [key, entry] : files.items()) {
        if (entry.value("type", "") == "file") {
            entries.push_back(&entry);
        }
    }
    // Two slots per file, raw at 2i and lzma at 2i+1, so workers write without locking; slots left
    // with an empty path are skipped when serving.
    std::vector<std::pair<std::string, Body>> served(entries.size() * 2);
    // Workers edit distinct manifest entries and slots, and build bodies in parallel; registration
    // happens afterwards on this thread.
    parallel_for(entries.size(), [&](std::size_t i) {
        Json& downloads = entries[i]->at("downloads");
        Json& raw = downloads.at("raw");
        const std::string name = last_component(raw.at("url").get<std::string>());
        Body body = synthetic("runtime " + raw.at("sha1").get<std::string>(),
                              raw.at("size").get<std::uint64_t>());
        // The raw download is rewritten to the synthetic body's digest, size and content-addressed
        // URL.
        raw["sha1"] = body.sha1;
        raw["size"] = body.size();
        raw["url"] = base() + "/v1/objects/" + body.sha1 + "/" + name;
        if (downloads.contains("lzma")) {
            // The compressed form is the real xz of the raw content, so clients that decode it get
            // bytes matching the raw sha1.
            Body packed = materialized(xz_compress(materialize(body)), "application/octet-stream");
            Json& lzma = downloads.at("lzma");
            lzma["sha1"] = packed.sha1;
            lzma["size"] = packed.size();
            lzma["url"] = base() + "/v1/objects/" + packed.sha1 + "/" + name;
            served[2 * i + 1] = {"/v1/objects/" + packed.sha1 + "/" + name, std::move(packed)};
        }
        served[2 * i] = {"/v1/objects/" + body.sha1 + "/" + name, std::move(body)};
    });
    // Registration runs in slot order, one file's raw body before its compressed one.
    for (auto& [path, body] : served) {
        if (!path.empty()) {
            serve(path, std::move(body));
        }
    }
    std::string sha1;
    std::uint64_t size = 0;
    // The manifest is serialized only after every file entry has been rewritten, so its digest
    // covers the final addresses.
    const Body manifest_body = materialized(runtime_manifest.dump(), "application/json");
    sha1 = manifest_body.sha1;
    size = manifest_body.size();
    const std::string manifest_url =
        serve("/v1/packages/" + sha1 + "/manifest.json", manifest_body);

    runtime_list = read_json(test_support::fixture("vendor/java-runtime-all.json"));
    for (auto& [platform, runtimes] : runtime_list.items()) {
        for (auto& [name, list] : runtimes.items()) {
            for (auto& entry : list) {
                // Every runtime on every platform points at the same rewritten manifest.
                entry["manifest"] = Json{{"sha1", sha1}, {"size", size}, {"url", manifest_url}};
            }
        }
    }
    // kRuntimeListPath lists all platforms' runtimes; it is served only when the runtime is built.
    serve(std::string(kRuntimeListPath), materialized(runtime_list.dump(2), "application/json"));
}

void VendorMirror::Impl::rewrite_libraries(Json& libraries) {
    struct Job {
        Json* download;
        std::string classifier;  // non-empty: a native jar
        std::string artifact;
        std::string path;
        Body body;
    };
    std::vector<Job> jobs;
    // Libraries without downloads are skipped.
    for (auto& library : libraries) {
        if (!library.contains("downloads")) {
            continue;
        }
        Json& downloads = library["downloads"];
        const std::string name = library.value("name", "");
        const auto first = name.find(':');
        const auto second = name.find(':', first + 1);
        // The artifact is the text between the first and second ':' of the name, e.g.
        // "org.lwjgl:lwjgl:3.3.1" gives "lwjgl"; a name without ':' is used whole.
        const std::string artifact =
            first == std::string::npos ? name : name.substr(first + 1, second - first - 1);
        if (downloads.contains("artifact") && downloads["artifact"].contains("path")) {
            jobs.push_back({&downloads["artifact"],
                            "",
                            artifact,
                            downloads["artifact"]["path"].get<std::string>(),
                            {}});
        }
        if (downloads.contains("classifiers")) {
            for (auto& [classifier, download] : downloads["classifiers"].items()) {
                if (download.contains("path")) {
                    jobs.push_back(
                        {&download, classifier, artifact, download["path"].get<std::string>(), {}});
                }
            }
        }
    }
    // One body per path: versions share libraries, and a path must serve one content.
    std::vector<std::size_t> fresh;
    std::map<std::string, std::size_t> first_job;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // A path gets a new body only if no earlier version made one and no earlier job in this
        // call claimed it.
        if (!library_bodies.contains(jobs[i].path) && first_job.emplace(jobs[i].path, i).second) {
            fresh.push_back(i);
        }
    }
    parallel_for(fresh.size(), [&](std::size_t n) {
        Job& job = jobs[fresh[n]];
        const Json& download = *job.download;
        // The original sha1 (or the path) keys the content, so the same library in two versions
        // yields identical bytes.
        const std::string key = "library " + download.value("sha1", job.path);
        const std::uint64_t size = download.value("size", std::uint64_t{0});
        if (job.classifier.empty()) {
            job.body = synthetic(key, size);
        } else {
            // Native jars get a library about 512 bytes smaller than the listed size, to leave
            // room for the zip overhead; the listed size is later replaced by the jar's actual
            // size.
            const Body content = synthetic(key, size > 512 ? size - 512 : size);
            job.body =
                materialized(make_native_jar(job.classifier, job.artifact, materialize(content)),
                             "application/java-archive");
        }
    });
    // Each new body is recorded and served once, in job order.
    for (const std::size_t i : fresh) {
        // The record is copied before the body is moved into serve.
        library_bodies.emplace(jobs[i].path, jobs[i].body);
        serve("/libraries/" + jobs[i].path, std::move(jobs[i].body));
    }
    // Every job, including duplicates of an earlier path, takes the digest and size of the single
    // body served for its path.
    for (auto& job : jobs) {
        const Body& body = library_bodies.at(job.path);
        Json& download = *job.download;
        download["sha1"] = body.sha1;
        download["size"] = body.size();
        download["url"] = base() + "/libraries/" + job.path;
    }
}

Json VendorMirror::Impl::build_version(MirrorVersion version) {
    Json document = std::move(version.document);
    // Unless kept, javaVersion is removed so clients do not ask for a Java runtime.
    if (!version.keep_java_version) {
        document.erase("javaVersion");
    }
    if (document.contains("libraries")) {
        rewrite_libraries(document["libraries"]);
    }
    if (document.contains("downloads")) {
        for (auto& [kind, download] : document["downloads"].items()) {
            if (!download.contains("url")) {
                continue;
            }
            const std::string name = last_component(download["url"].get<std::string>());
            // A client jar given in the version's options is served as is; every other download
            // gets a synthetic body keyed by its original sha1 or file name.
            Body body = kind == "client" && version.client_jar
                            ? materialized(*version.client_jar, "application/java-archive")
                            : synthetic("download " + download.value("sha1", name),
                                        download.value("size", std::uint64_t{0}));
            download["sha1"] = body.sha1;
            download["size"] = body.size();
            const std::string path = "/v1/objects/" + body.sha1 + "/" + name;
            download["url"] = serve(path, std::move(body));
        }
    }
    if (document.contains("logging") && document["logging"].contains("client") &&
        document["logging"]["client"].contains("file")) {
        Json& file = document["logging"]["client"]["file"];
        const std::string id = file.value("id", "client.xml");
        Body body =
            synthetic("logging " + file.value("sha1", id), file.value("size", std::uint64_t{0}));
        file["sha1"] = body.sha1;
        file["size"] = body.size();
        const std::string path = "/v1/objects/" + body.sha1 + "/" + id;
        file["url"] = serve(path, std::move(body));
    }
    if (document.contains("assetIndex")) {
        const std::string assets =
            document.value("assets", document["assetIndex"].value("id", "index"));
        Json index = version.asset_index ? std::move(*version.asset_index)
                                         : Json{{"objects", Json::object()}};
        Json kept = Json::object();
        std::size_t position = 0;
        for (auto& [name, object] : index.at("objects").items()) {
            // Keeps one object in every asset_stride, a stride of 0 counting as 1: with stride 3,
            // positions 0, 3 and 6 are kept.
            if (position++ % std::max<std::size_t>(1, version.asset_stride) == 0) {
                append_member(kept, name, object);
            }
        }
        // One body per distinct original hash, as the index's own deduplication expects.
        std::map<std::string, std::uint64_t> originals;
        // Objects sharing one original hash map to one entry here, keeping the first size seen.
        for (const auto& [name, object] : kept.items()) {
            originals.emplace(object.at("hash").get<std::string>(),
                              object.at("size").get<std::uint64_t>());
        }
        std::vector<std::pair<std::string, std::uint64_t>> order(originals.begin(),
                                                                 originals.end());
        // made is sized once and never resized, so the pointers stored in by_original stay valid.
        std::vector<Body> made(order.size());
        parallel_for(order.size(), [&](std::size_t i) {
            made[i] = synthetic("asset " + order[i].first, order[i].second);
        });
        // Each original hash maps to its replacement body.
        std::map<std::string, const Body*> by_original;
        for (std::size_t i = 0; i < order.size(); ++i) {
            by_original[order[i].first] = &made[i];
        }
        // totalSize counts each kept object, so a body shared by two names is counted twice.
        std::uint64_t total = 0;
        for (auto& [name, object] : kept.items()) {
            const Body& body = *by_original.at(object.at("hash").get<std::string>());
            object["hash"] = body.sha1;
            object["size"] = body.size();
            total += body.size();
        }
        // Serving moves the bodies out, so this runs only after every object has read its digest
        // and size.
        for (auto& body : made) {
            const std::string path = "/assets/" + body.sha1.substr(0, 2) + "/" + body.sha1;
            serve(path, std::move(body));
        }
        index["objects"] = std::move(kept);
        std::string sha1;
        std::uint64_t size = 0;
        const Body index_body = materialized(index.dump(), "application/json");
        sha1 = index_body.sha1;
        size = index_body.size();
        // The index is served under its own digest, like the version documents.
        const std::string url = serve("/v1/packages/" + sha1 + "/" + assets + ".json", index_body);
        Json& reference = document["assetIndex"];
        reference["sha1"] = sha1;
        reference["size"] = size;
        // totalSize is the sum of the kept objects' new sizes.
        reference["totalSize"] = total;
        reference["url"] = url;
        // The version id is read here; version was taken by value, and only its document and index
        // were moved out.
        indexes[version.id] = std::move(index);
    }
    return document;
}

void VendorMirror::Impl::handle(const httplib::Request& request, httplib::Response& response) {
    BodyPtr body;
    {
        const std::shared_lock lock(bodies_mutex);
        // The shared lock is released before the fault lookup, so the two mutexes are never held
        // together.
        const auto found = bodies.find(request.path);
        if (found != bodies.end()) {
            body = found->second;
        }
    }
    std::optional<MirrorFault> fault;
    {
        const std::lock_guard lock(state_mutex);
        const auto found = faults.find(request.path);
        if (found != faults.end()) {
            fault = found->second;
            // A fault without remaining applies to every request; with remaining 2, two requests
            // see it and the third is served normally.
            auto& remaining = found->second.remaining;
            // The fault is erased once its count reaches zero, while this request still applies
            // the copy taken above.
            if (remaining && --*remaining == 0) {
                faults.erase(found);
            }
        }
    }
    const auto record = [&](int status, std::uint64_t bytes) {
        const std::lock_guard lock(state_mutex);
        log.push_back({request.path, status, bytes, request.remote_port});
    };
    // A missing path and a NotFound fault answer the same way.
    if (!body || (fault && fault->kind == MirrorFault::Kind::NotFound)) {
        record(404, 0);
        response.status = 404;
        response.set_content("Not Found", "text/plain");
        return;
    }
    if (fault && fault->kind == MirrorFault::Kind::ServerError) {
        record(500, 0);
        response.status = 500;
        response.set_content("Internal Server Error", "text/plain");
        return;
    }
    // WrongBody keeps the length but corrupts the content, so only a digest check catches it.
    if (fault && fault->kind == MirrorFault::Kind::WrongBody) {
        Body wrong = *body;
        // An empty head becomes "x", so even a zero-length body no longer matches its digest.
        if (wrong.head.empty()) {
            wrong.head = "x";
        } else {
            // Flipping bits of the first byte always changes it, so the sha1 no longer matches.
            wrong.head[0] = static_cast<char>(wrong.head[0] ^ 0x5a);
        }
        body = std::make_shared<const Body>(std::move(wrong));
    }
    // Endless logs a 200 with zero bytes and hands the full content plus a stop check to
    // endless_body.
    if (fault && fault->kind == MirrorFault::Kind::Endless) {
        record(200, 0);
        std::string head = body->head;
        // Appends exactly pool_bytes pool bytes, giving the full content.
        head.append(pool, 0, body->size() - head.size());
        const auto stopped = [this] {
            const std::lock_guard lock(state_mutex);
            return stopping;
        };
        endless_body(stopped, std::move(head))(request, response);
        return;
    }
    const std::uint64_t size = body->size();
    // Reset and Stall send at most after_bytes bytes before acting; other faults send the whole
    // body.
    const std::uint64_t limit = fault && (fault->kind == MirrorFault::Kind::Reset ||
                                          fault->kind == MirrorFault::Kind::Stall)
                                    ? std::min<std::uint64_t>(fault->after_bytes, size)
                                    : size;
    // The log records the bytes the mirror intends to send, not what the client received.
    record(200, limit);
    response.status = 200;
    // The pool lives as long as Impl, which outlives every response, so the provider reads it
    // through a pointer.
    const std::string* pool_ptr = &pool;
    response.set_content_provider(
        static_cast<std::size_t>(size), body->content_type,
        [this, body, pool_ptr, fault, limit](std::size_t offset, std::size_t length,
                                             httplib::DataSink& sink) {
            // The provider is called repeatedly with increasing offsets; the announced length
            // stays the full size for every fault.
            const bool stall = fault && fault->kind == MirrorFault::Kind::Stall;
            if (offset >= limit && !stall) {
                return false;  // a reset: the connection closes short of the length
            }
            // Only the call at exactly the limit waits; later calls, with offset past the limit,
            // go on sending.
            if (offset == limit && stall) {
                std::unique_lock lock(state_mutex);
                const auto stopped = [this] { return stopping; };
                if (fault->stall_for) {
                    // A timed stall returns true only on stop, closing the connection; on timeout
                    // the rest of the body is sent.
                    if (stop_signal.wait_for(lock, *fault->stall_for, stopped)) {
                        return false;
                    }
                } else {
                    // An untimed stall lasts until the mirror stops, then closes the connection.
                    stop_signal.wait(lock, stopped);
                    return false;
                }
            }
            // Before the limit, slices stop at it; after a finished stall, the request's full
            // length is allowed.
            const std::uint64_t end =
                offset >= limit ? offset + length : std::min<std::uint64_t>(limit, offset + length);
            // Each write is at most 1 MiB.
            std::size_t count =
                static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, kChunk));
            const std::string& head = body->head;
            // A slice never crosses from head into pool: the head's remainder is written alone,
            // and the next call starts at the pool.
            if (offset < head.size()) {
                count = std::min(count, head.size() - offset);
                return sink.write(head.data() + offset, count);
            }
            // Offset minus head length is the position in the pool, since pool bytes follow head.
            return sink.write(pool_ptr->data() + (offset - head.size()), count);
        });
}

VendorMirror::VendorMirror(MirrorOptions options) : impl_(std::make_unique<Impl>()) {
    Impl& impl = *impl_;
    impl.options = std::move(options);
    const std::size_t threads = impl.options.threads;
    // The server's worker count comes from options.threads; see for_tests for why it must cover
    // kept-alive connections.
    impl.server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Keep-alive connections may carry a very large number of requests.
    impl.server.set_keep_alive_max_count(1000000);
    // A client's idle connections stay usable between the phases of an installation, as a
    // CDN's do, even on a slow machine (stopping closes them at once, see close_connections).
    impl.server.set_keep_alive_timeout(60);
    impl.server.set_tcp_nodelay(true);
    // The pre-routing handler answers every request, so no routes are registered and handle()
    // decides every status.
    impl.server.set_pre_routing_handler(
        [&impl](const httplib::Request& request, httplib::Response& response) {
            impl.handle(request, response);
            return httplib::Server::HandlerResponse::Handled;
        });
    // Port 0 asks the system for any free port; a non-zero port must bind exactly or construction
    // fails.
    if (impl.options.port == 0) {
        impl.port = impl.server.bind_to_any_port(impl.options.host);
    } else if (impl.server.bind_to_port(impl.options.host, impl.options.port)) {
        impl.port = impl.options.port;
    }
    if (impl.port <= 0) {
        throw std::runtime_error("vendor mirror: cannot listen on " + impl.options.host + ":" +
                                 std::to_string(impl.options.port));
    }
    // Addresses in the documents name the port, so the documents are built after binding.
    impl.build();
    // Serving starts on its own thread once every body is registered.
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    // stop() before the loop runs would be lost and the destructor would wait forever.
    while (!impl.server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

VendorMirror::~VendorMirror() {
    {
        // The flag is set under state_mutex before notifying, so a Stall waiter cannot check it
        // and miss the wake-up.
        const std::lock_guard lock(impl_->state_mutex);
        impl_->stopping = true;
    }
    // Wakes stalled responses, which then close their connections.
    impl_->stop_signal.notify_all();
    impl_->server.stop();
    // Runs after stop(), so idle kept-alive connections end at once instead of waiting out their
    // timeout.
    impl_->close_connections();
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
}

int VendorMirror::port() const {
    return impl_->port;
}

std::string VendorMirror::url(std::string_view path) const {
    return impl_->base() + std::string(path);
}

rarurarez_idoredur_uri::ServiceSettings VendorMirror::settings(
    rarurarez_idoredur_uri::ServiceSettings base) const {
    // Points the three vendor hosts at this mirror; other settings in base are returned unchanged.
    base.vendor_meta = url();
    base.vendor_libraries = url("/libraries");
    base.vendor_assets = url("/assets");
    return base;
}

Json VendorMirror::version_manifest() const {
    return impl_->manifest;
}

Json VendorMirror::version_document(const std::string& id) const {
    // An id the mirror was not built with throws std::out_of_range.
    return impl_->documents.at(id);
}

Json VendorMirror::asset_index(const std::string& id) const {
    // Only versions whose document has an assetIndex have an entry; other ids throw
    // std::out_of_range.
    return impl_->indexes.at(id);
}

Json VendorMirror::runtime_list() const {
    return impl_->runtime_list;
}

Json VendorMirror::runtime_manifest() const {
    return impl_->runtime_manifest;
}

std::vector<MirrorFile> VendorMirror::files() const {
    const std::shared_lock lock(impl_->bodies_mutex);
    std::vector<MirrorFile> files;
    for (const auto& [path, body] : impl_->bodies) {
        files.push_back({path, body->sha1, body->size()});
    }
    // Sorted by path, so callers get a stable order despite the hash map.
    std::sort(files.begin(), files.end(),
              [](const MirrorFile& a, const MirrorFile& b) { return a.path < b.path; });
    return files;
}

std::optional<std::string> VendorMirror::body(std::string_view path) const {
    // A full address or a bare path both work; the content is rebuilt from head and pool.
    const std::string key = impl_->strip_base(path);
    const std::shared_lock lock(impl_->bodies_mutex);
    const auto found = impl_->bodies.find(key);
    if (found == impl_->bodies.end()) {
        return std::nullopt;
    }
    return impl_->materialize(*found->second);
}

std::string VendorMirror::put(const std::string& path, std::string content) {
    // Paths ending in ".json" are served as JSON, all others as binary; an existing body at the
    // path is replaced.
    const bool json = path.size() >= 5 && path.compare(path.size() - 5, 5, ".json") == 0;
    return impl_->serve(path,
                        Impl::materialized(std::move(content),
                                           json ? "application/json" : "application/octet-stream"));
}

void VendorMirror::inject(std::string_view path, MirrorFault fault) {
    const std::string key = impl_->strip_base(path);
    const std::lock_guard lock(impl_->state_mutex);
    // A new fault replaces any pending fault on the same path.
    impl_->faults[key] = fault;
}

void VendorMirror::clear_faults() {
    const std::lock_guard lock(impl_->state_mutex);
    impl_->faults.clear();
}

std::vector<MirrorRequest> VendorMirror::requests() const {
    const std::lock_guard lock(impl_->state_mutex);
    return impl_->log;
}

std::vector<std::string> VendorMirror::fetched_paths() const {
    std::vector<std::string> paths;
    for (const auto& request : requests()) {
        // Reset, Stall and Endless responses are logged as 200, so they count as fetched even when
        // the client got fewer bytes.
        if (request.status == 200) {
            paths.push_back(request.path);
        }
    }
    return paths;
}

void VendorMirror::clear_requests() {
    const std::lock_guard lock(impl_->state_mutex);
    impl_->log.clear();
}

}  // namespace fakes
