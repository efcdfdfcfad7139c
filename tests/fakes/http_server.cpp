/*
 * Runs an httplib server on a free loopback port for tests, optionally over TLS with certificates
 * that make_tls_files generates. Every method is routed to one catch-all dispatcher, which records
 * each request under a mutex and then calls the most recently added route matching the method and
 * whole path. start binds, widens the listen backlog, runs the listening loop on its own thread
 * and waits until it is running. PromptStop swaps in a worker pool that keeps a duplicate
 * descriptor of each worker's connection; the destructor shuts down their reading side so workers
 * idle on kept-alive connections let stop() return at once.
 */
#include "fakes/http_server.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace fakes {

namespace {

// Deleters so a unique_ptr frees each OpenSSL object on every path, including when check throws
// halfway through building a certificate.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Turns each failed OpenSSL step into an exception naming that step.
void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what + " failed");
    }
}

// An EC key on the P-256 curve; a null from generation throws.
Key make_key() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// The context names issuer and subject so values such as "hash" and "keyid" are computed from the
// right certificates; ext is freed here whether or not adding worked, and only then is the result
// checked.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    const int added = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    check(added == 1, "adding an extension");
}

// issuer == nullptr: self-signed.
Cert make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key) {
    Cert cert(X509_new());
    check(cert != nullptr, "X509_new");
    // Version field 2 means X.509 v3, which the extensions added below require.
    check(X509_set_version(cert.get(), 2) == 1, "version");
    std::uint32_t serial = 0;
    // Random 32 bits halved so the serial stays non-negative even where long is 32 bits:
    // 0xFFFFFFFF becomes 0x7FFFFFFF.
    check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) == 1, "serial");
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(serial >> 1));
    // Valid from an hour ago, so a slightly differing clock does not find it not yet valid, to 7 ×
    // 24 × 3600 = 604800 seconds from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    check(X509_set_pubkey(cert.get(), key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    // Without an issuer the certificate signs itself: its issuer name is its own subject.
    X509* const signer = issuer != nullptr ? issuer : cert.get();
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "issuer");
    if (issuer == nullptr) {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        add_extension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
        add_extension(cert.get(), signer, NID_key_usage,
                      "critical,digitalSignature,keyEncipherment");
        add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    }
    // The issuer's key signs when one is given, otherwise the certificate's own key; X509_sign
    // returns a positive size on success.
    check(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0,
          "signing");
    return cert;
}

// The BIO is freed when write_cert or write_key returns, which flushes and closes the file; "w"
// overwrites an existing one.
std::unique_ptr<BIO, BioFree> open_for_writing(const std::filesystem::path& path) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.c_str(), "w"));
    check(bio != nullptr, "opening a PEM file");
    return bio;
}

void write_cert(const std::filesystem::path& path, X509* cert) {
    auto bio = open_for_writing(path);
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "writing a certificate");
}

void write_key(const std::filesystem::path& path, EVP_PKEY* key) {
    auto bio = open_for_writing(path);
    // No cipher is passed, so the key is written unencrypted.
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing a key");
}

// httplib listens with a backlog of 5: more clients connecting at once would see their SYN
// dropped and wait a second for the retry. Its socket is protected, hence the accessor.
struct ListenSocket : httplib::Server {
    // Naming svr_sock_ through this derived class gets at the protected member of any
    // httplib::Server; a second listen() on the listening socket raises its backlog, and the
    // result is not checked.
    static void widen_backlog(httplib::Server& server) {
        const auto socket = (server.*(&ListenSocket::svr_sock_)).load();
        ::listen(socket, SOMAXCONN);
    }
};

// The port of an IPv4 socket's own (local) or peer end; -1 for anything else.
int inet_port(int fd, bool peer) {
    // Returns -1 when the descriptor is not a socket, the call fails or the address is not IPv4.
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    auto* const raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(fd, raw, &size) : ::getsockname(fd, raw, &size)) != 0 ||
        address.ss_family != AF_INET) {
        return -1;
    }
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// A duplicate of this process's socket that links local_port to peer_port, or -1.
int duplicate_socket(int local_port, int peer_port) {
    // Scans this process's open descriptors; names that are not whole numbers are skipped, and an
    // error while listing ends the scan with -1.
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        int fd = -1;
        const auto [last, ec] = std::from_chars(name.data(), name.data() + name.size(), fd);
        if (ec != std::errc() || last != name.data() + name.size()) {
            continue;
        }
        // Both ports must match: on loopback the local port alone would also match the listening
        // socket and every other connection to it. The duplicate is close-on-exec and stays valid
        // after httplib closes the original.
        if (inet_port(fd, false) == local_port && inet_port(fd, true) == peer_port) {
            return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        }
    }
    return -1;
}

// Returns "" when absent; for a multimap such as params, the first value stored under the name.
std::string find_in(const auto& map, std::string_view name) {
    const auto it = map.find(std::string(name));
    return it == map.end() ? std::string() : it->second;
}

}  // namespace

// The CA comes first because its key signs the server certificate; all three files are written
// only after both certificates were built.
TlsFiles make_tls_files(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const Key ca_key = make_key();
    const Cert ca = make_cert(ca_key.get(), "Vardeen Test CA", nullptr, nullptr);
    const Key server_key = make_key();
    const Cert server = make_cert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get());
    TlsFiles files{dir / "ca.pem", dir / "server.pem", dir / "server-key.pem"};
    write_cert(files.ca_cert, ca.get());
    write_cert(files.server_cert, server.get());
    write_key(files.server_key, server_key.get());
    return files;
}

std::string RecordedRequest::header(std::string_view name) const {
    return find_in(headers, name);
}

bool RecordedRequest::has_header(std::string_view name) const {
    return headers.find(std::string(name)) != headers.end();
}

std::string RecordedRequest::param(std::string_view name) const {
    return find_in(params, name);
}

// Each connection is noted while its worker serves a request (the socket cannot be closed
// meanwhile), as a duplicate of our own that stays valid until the worker's job ends.
class PromptStop::Connections {
  public:
    Connections() = default;
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;
    // Closes the duplicates of workers whose jobs never reported their end.
    ~Connections() {
        for (const auto& [thread, fd] : fds_) {
            ::close(fd);
        }
    }

    // Called for each request, but a kept-alive connection serves many requests on one worker, so
    // a thread that already holds a duplicate returns early. The slow descriptor scan runs outside
    // the lock; only the calling thread inserts under its own id, so no second entry can appear
    // meanwhile.
    void note(int local_port, int peer_port) {
        const auto thread = std::this_thread::get_id();
        {
            const std::lock_guard lock(mutex_);
            if (fds_.contains(thread)) {
                return;
            }
        }
        const int fd = duplicate_socket(local_port, peer_port);
        if (fd < 0) {
            return;
        }
        const std::lock_guard lock(mutex_);
        // A connection first noted after wake() has its reading side shut at once, so it cannot
        // hold its worker either.
        if (waking_) {
            ::shutdown(fd, SHUT_RD);
        }
        fds_.emplace(thread, fd);
    }

    // On a worker thread, once httplib has closed its socket.
    void job_ended() {
        const std::lock_guard lock(mutex_);
        const auto it = fds_.find(std::this_thread::get_id());
        if (it != fds_.end()) {
            ::close(it->second);
            fds_.erase(it);
        }
    }

    // Only the reading side: a response still being written arrives whole.
    void wake() {
        const std::lock_guard lock(mutex_);
        // waking_ stays set, so wake() also covers connections noted afterwards.
        waking_ = true;
        for (const auto& [thread, fd] : fds_) {
            ::shutdown(fd, SHUT_RD);
        }
    }

  private:
    std::mutex mutex_;
    std::map<std::thread::id, int> fds_;
    bool waking_ = false;
};

namespace {

// Runs each httplib job, which serves one connection to its end, and then reports job_ended on the
// same worker thread, so the thread id matches the one note() stored.
class TrackingPool final : public httplib::TaskQueue {
  public:
    TrackingPool(std::size_t threads, std::shared_ptr<PromptStop::Connections> connections)
        : pool_(threads), connections_(std::move(connections)) {}

    void enqueue(std::function<void()> job) override {
        pool_.enqueue([job = std::move(job), connections = connections_] {
            job();
            connections->job_ended();
        });
    }
    void shutdown() override { pool_.shutdown(); }

  private:
    httplib::ThreadPool pool_;
    std::shared_ptr<PromptStop::Connections> connections_;
};

}  // namespace

PromptStop::PromptStop(httplib::Server& server, std::size_t threads)
    : connections_(std::make_shared<Connections>()) {
    // httplib calls this to create its worker pool when listening starts, which is why PromptStop
    // must exist before the server listens.
    server.new_task_queue = [threads, connections = connections_] {
        return new TrackingPool(threads, connections);
    };
}

void PromptStop::note(const httplib::Request& req) const {
    connections_->note(req.local_port, req.remote_port);
}

void PromptStop::wake() const {
    connections_->wake();
}

// Shared through shared_ptr by HttpServer and each dispatch lambda, so routes, records and the
// stop flag outlive any worker still running.
struct HttpServer::Shared {
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };

    mutable std::mutex mutex;
    mutable std::condition_variable stop_signal;
    std::optional<PromptStop> prompt_stop;  // set before the server listens
    bool stopping = false;
    std::vector<Route> routes;
    std::vector<RecordedRequest> requests;

    // The connection is noted before anything else, so even a request that matches no route can be
    // woken. The handler is copied out and run after the lock is released, which lets it call
    // route(), requests() or wait_for_stop() without deadlocking. With routes GET ".*" then GET
    // "/a", a request for "/a" gets the second.
    void dispatch(const httplib::Request& req, httplib::Response& res) {
        prompt_stop->note(req);
        RecordedRequest record{req.method, req.path,  req.target,      req.headers,    req.body,
                               req.params, req.files, req.remote_addr, req.remote_port};
        // HEAD is answered by the GET routes.
        const std::string method = req.method == "HEAD" ? "GET" : req.method;
        Handler handler;
        {
            const std::lock_guard lock(mutex);
            requests.push_back(std::move(record));
            // The latest route wins, so a test can replace a handler.
            for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
                if (it->method == method && std::regex_match(req.path, it->pattern)) {
                    handler = it->handler;
                    break;
                }
            }
        }
        if (handler) {
            handler(req, res);
        } else {
            res.status = 404;
            res.set_content("not found", "text/plain");
        }
    }
};

HttpServer::HttpServer()
    : shared_(std::make_shared<Shared>()), server_(std::make_unique<httplib::Server>()) {
    start();
}

HttpServer::HttpServer(const TlsFiles& tls)
    : shared_(std::make_shared<Shared>()),
      server_(
          std::make_unique<httplib::SSLServer>(tls.server_cert.c_str(), tls.server_key.c_str())),
      tls_(true) {
    // is_valid() is false when httplib could not load the certificate or key.
    if (!server_->is_valid()) {
        throw std::runtime_error("test server: the TLS certificate or key was not accepted");
    }
    start();
}

void HttpServer::start() {
    // Plenty of workers: every kept-alive connection holds one.
    shared_->prompt_stop.emplace(*server_, 32);
    // Up to 1000 requests per connection; an idle connection holds its worker for at most two
    // seconds even when not woken.
    server_->set_keep_alive_max_count(1000);
    server_->set_keep_alive_timeout(2);
    server_->set_tcp_nodelay(true);  // no 40 ms pauses between a header and a body write
    const auto shared = shared_;
    // The lambda holds its own copy of shared, so it does not depend on this object's address.
    const auto dispatch = [shared](const httplib::Request& req, httplib::Response& res) {
        shared->dispatch(req, res);
    };
    // Every pattern is ".*", so httplib hands all requests to dispatch, which does the real
    // routing and answers 404 itself.
    server_->Get(".*", dispatch);
    server_->Post(".*", dispatch);
    server_->Put(".*", dispatch);
    server_->Patch(".*", dispatch);
    server_->Delete(".*", dispatch);
    server_->Options(".*", dispatch);

    // Binds to a free port on the loopback address only; a value of 0 or below means failure.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("test server: cannot bind to 127.0.0.1");
    }
    // Runs before the listening thread starts, so concurrent connects from the first requests are
    // not dropped.
    ListenSocket::widen_backlog(*server_);
    // Shared with the server thread, which may write it after start() has returned.
    const auto finished = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, finished] {
        server_->listen_after_bind();
        *finished = true;
    });
    // stop() only works once the server runs, so the destructor must not come earlier.
    while (!server_->is_running() && !*finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The listening loop ended before it ever ran; the thread is joined here because a throwing
    // constructor skips the destructor, and a still-joinable std::thread would end the process
    // when destroyed.
    if (*finished) {
        thread_.join();
        throw std::runtime_error("test server: listening failed");
    }
}

// Order matters: stopping is set and waiters are notified first, so handlers stalled in
// wait_for_stop return and free their workers; stop() closes the listening socket; wake() shuts
// idle connections so workers do not wait out the keep-alive time-out; then the thread is joined.
HttpServer::~HttpServer() {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->stop_signal.notify_all();
    server_->stop();
    shared_->prompt_stop->wake();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string HttpServer::url(std::string_view path) const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) +
           std::string(path);
}

void HttpServer::route(std::string method, const std::string& pattern, Handler handler) {
    const std::lock_guard lock(shared_->mutex);
    // The pattern is compiled here, so an invalid one throws std::regex_error and is never added;
    // new routes go last, and dispatch searches from the end.
    shared_->routes.push_back({std::move(method), std::regex(pattern), std::move(handler)});
}

std::vector<RecordedRequest> HttpServer::requests() const {
    const std::lock_guard lock(shared_->mutex);
    // Returns a copy, so the caller can read it while new requests keep arriving.
    return shared_->requests;
}

std::size_t HttpServer::request_count() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->requests.size();
}

RecordedRequest HttpServer::last_request() const {
    const std::lock_guard lock(shared_->mutex);
    if (shared_->requests.empty()) {
        throw std::out_of_range("test server: no request received");
    }
    return shared_->requests.back();
}

// Counts distinct client ports among the recorded requests; after clear_requests it starts again
// from zero.
std::size_t HttpServer::connection_count() const {
    const std::lock_guard lock(shared_->mutex);
    std::set<int> ports;
    for (const auto& request : shared_->requests) {
        ports.insert(request.remote_port);
    }
    return ports.size();
}

void HttpServer::clear_requests() {
    const std::lock_guard lock(shared_->mutex);
    shared_->requests.clear();
}

bool HttpServer::wait_for_stop(std::chrono::milliseconds limit) const {
    std::unique_lock lock(shared_->mutex);
    // The predicate guards against spurious wake-ups; if the server is already stopping it returns
    // true at once, and false when limit passes first.
    return shared_->stop_signal.wait_for(lock, limit, [this] { return shared_->stopping; });
}

bool HttpServer::stopping() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->stopping;
}

// httplib calls the provider with the number of bytes already sent. With a 10-byte head, the first
// call sends the head, or the rest of it after a partial write, then every call sends 64 KiB of
// filler. It ends at the first offset of at least kEndlessGuard, 4 GiB, or when a write fails
// because the client has gone.
HttpServer::Handler endless_body(std::function<bool()> stopping, std::string head, char filler) {
    return [stopping = std::move(stopping), head = std::move(head), filler](
               const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "application/octet-stream", [stopping, head, piece = std::string(1 << 16, filler)](
                                            std::size_t offset, httplib::DataSink& sink) {
                if (stopping() || offset >= kEndlessGuard) {
                    sink.done();
                    return true;
                }
                if (offset < head.size()) {
                    return sink.write(head.data() + offset, head.size() - offset);
                }
                return sink.write(piece.data(), piece.size());
            });
    };
}

// The handler refers to server, so it must not be called after that server is destroyed.
HttpServer::Handler endless_body(const HttpServer& server, std::string head, char filler) {
    return endless_body([&server] { return server.stopping(); }, std::move(head), filler);
}

}  // namespace fakes
