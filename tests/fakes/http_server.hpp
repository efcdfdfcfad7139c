#pragma once
// A loopback HTTP(S) server for tests.
//
//   fakes::HttpServer server;                        // listening on 127.0.0.1:<free port>
//   server.get("/hello", [](const httplib::Request&, httplib::Response& res) {
//       res.set_content("hi", "text/plain");
//   });
//   session.get(server.url("/hello"));
//   EXPECT_EQ(server.requests().at(0).header("User-Agent"), "...");
//
// Routes may be added at any time (also while requests are served); patterns are regular
// expressions matched against the whole path (query excluded), as in httplib. A request that
// matches no route gets 404. Every request is recorded before its handler runs.
// Text and JSON bodies are compressed (br or gzip) when the client accepts it; a streamed body
// that must reach the client piece by piece needs another type (application/octet-stream).
//
// For TLS: make_tls_files(dir) writes a fresh CA and a server certificate for 127.0.0.1 and
// localhost signed by it; HttpServer(tls) serves HTTPS with them; clients trust tls.ca_cert.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

namespace fakes {

struct TlsFiles {
    std::filesystem::path ca_cert;      // PEM, the certificate clients should trust
    std::filesystem::path server_cert;  // PEM, signed by the CA; SAN IP:127.0.0.1, DNS:localhost
    std::filesystem::path server_key;   // PEM, unencrypted
};

// Writes ca.pem, server.pem and server-key.pem into dir (created when missing).
TlsFiles make_tls_files(const std::filesystem::path& dir);

// A copy of what the server received.
struct RecordedRequest {
    std::string method;
    std::string path;    // decoded path without the query
    std::string target;  // the request target as sent, query included
    httplib::Headers headers;
    std::string body;
    httplib::Params params;               // query fields, and form fields of a urlencoded body
    httplib::MultipartFormDataMap files;  // parts of a multipart body
    std::string remote_addr;
    int remote_port = -1;  // tells connections apart

    // The header's value ("" when absent); names are case-insensitive.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
    // The query/form field's value ("" when absent).
    std::string param(std::string_view name) const;
};

// httplib's workers wait out the keep-alive time-out of an idle connection even once the server
// stops, so a client that keeps its connection open (a pooled session) delays stop() by that
// long. For an httplib::Server of your own: create this before listening (it sets
// new_task_queue), call note(req) from a pre-routing handler, and wake() right after stop().
// HttpServer does all of this itself.
class PromptStop {
  public:
    explicit PromptStop(httplib::Server& server, std::size_t threads = 32);
    // On the worker thread that serves req.
    void note(const httplib::Request& req) const;
    // Wakes the workers waiting on idle connections; they close them and stop() returns.
    void wake() const;

    class Connections;

  private:
    std::shared_ptr<Connections> connections_;
};

class HttpServer {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    HttpServer();                              // plain HTTP
    explicit HttpServer(const TlsFiles& tls);  // HTTPS
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" + path (https for a TLS server).
    std::string url(std::string_view path = "") const;

    void route(std::string method, const std::string& pattern, Handler handler);
    void get(const std::string& pattern, Handler handler) {
        route("GET", pattern, std::move(handler));
    }
    void post(const std::string& pattern, Handler handler) {
        route("POST", pattern, std::move(handler));
    }

    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;
    // Throws std::out_of_range when nothing came yet.
    RecordedRequest last_request() const;
    // Number of different client connections seen so far (by remote port).
    std::size_t connection_count() const;
    void clear_requests();

    // For handlers that must stall: waits until the server is being destroyed or `limit` has
    // passed. Returns true when the server is stopping.
    bool wait_for_stop(std::chrono::milliseconds limit) const;
    bool stopping() const;

    // The underlying server, for fine tuning (keep-alive, time-outs, ...).
    httplib::Server& raw() { return *server_; }

  private:
    struct Shared;
    void start();

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;
};

// The answer of a hostile server: status 200, `head`, then `filler` bytes without end (chunked,
// no length announced). It stops once the client hangs up or `stopping` says so, and as a guard
// after kEndlessGuard bytes, so a client that never cuts it off sees a (huge) finite body.
inline constexpr std::uint64_t kEndlessGuard = 4ULL << 30;
HttpServer::Handler endless_body(std::function<bool()> stopping, std::string head = {},
                                 char filler = 'e');
// The same, ending when `server` stops.
HttpServer::Handler endless_body(const HttpServer& server, std::string head = {},
                                 char filler = 'e');

}  // namespace fakes
