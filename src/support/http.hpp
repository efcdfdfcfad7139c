#pragma once
// One HTTP client for the whole program, over libcurl.
//
// A Session is safe to use from many threads at once: connections, TLS sessions, DNS answers
// and cookies (unless SessionOptions says otherwise) are shared between its requests, so a
// second request to a host reuses the first one's connection. Proxies come from the usual
// environment variables (http_proxy, https_proxy, all_proxy, no_proxy; socks5:// and friends
// included). TLS verification is always on, against the system's CA store or the bundle named
// in SessionOptions. A request made over https follows redirects only to https.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/stop_scope.hpp"

namespace support::http {

// Ordered name/value pairs: query fields, form fields and headers keep the caller's order.
using Fields = std::vector<std::pair<std::string, std::string>>;

struct Timeouts {
    // Establishing the connection (TCP and TLS).
    std::chrono::milliseconds connect{std::chrono::seconds(10)};
    // Each wait for data from the server; not a bound on the whole exchange.
    std::chrono::milliseconds read{std::chrono::seconds(10)};
};

struct Response {
    long status = 0;
    std::string url;  // final address after redirects
    Fields headers;   // names as the server sent them
    std::string body;

    // Case-insensitive header lookup (the last one wins).
    std::optional<std::string> header(std::string_view name) const;
};

// The errors below keep the whole address in url(); their texts show it without its query.

// The request never got an HTTP answer: DNS, connect, TLS, time-out, reset, bad content encoding.
class TransportError : public std::runtime_error {
  public:
    TransportError(std::string url, const std::string& what);
    const std::string& url() const noexcept { return url_; }

  private:
    std::string url_;
};

// An answer came, but with a status the caller does not accept (see Response::raise_for_status).
class StatusError : public std::runtime_error {
  public:
    StatusError(std::string url, long status);
    const std::string& url() const noexcept { return url_; }
    long status() const noexcept { return status_; }

  private:
    std::string url_;
    long status_;
};

// Throws StatusError when status >= 400.
void raise_for_status(const Response& response);

struct FilePart {
    std::string field;
    std::string file_name;
    std::string content_type;
    std::filesystem::path path;  // read while the request is sent
};

// The bound of an answer kept in memory when the session names none: far above any document the
// program reads, far below what would put the machine at risk.
inline constexpr std::uint64_t kDefaultMaxBodySize = 64ULL * 1024 * 1024;

struct SessionOptions {
    Fields default_headers;                          // sent with every request
    std::optional<std::filesystem::path> ca_bundle;  // none: the system's CA store
    // Bound of an answer's body kept in memory (get, post_*): a longer one (or one announced
    // longer) ends the transfer with support::SizeLimitExceeded. A streamed GET hands its body
    // on instead; only a body it refuses is read and dropped up to this bound, then cut off.
    std::uint64_t max_body_size = kDefaultMaxBodySize;
    // false: a cookie that an answer sets is sent on the rest of that one request (the hops of
    // its redirects) and never on a later request of the session.
    bool keep_cookies = true;
};

// What a streamed GET does with the answer as it arrives.
struct StreamHandlers {
    // Called once the status line and headers are in. Returning false discards the body
    // (it is read and dropped, up to the session's max_body_size, then the connection is
    // dropped; on_data is not called). Default: accept only status 200.
    std::function<bool(long status, const Fields& headers)> on_headers;
    // Each decoded chunk of the body, in order. An exception thrown here aborts the transfer
    // and is rethrown from Session::stream_get.
    std::function<void(std::string_view chunk)> on_data;
    // Bytes received so far and the announced total (when known).
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;
    // Polled while the transfer runs, also while no data arrives (several times a second).
    // Returning true aborts the transfer with TransferStopped.
    std::function<bool()> should_stop;
};

// A transfer ended early because its should_stop hook, or a StopScope of the calling thread,
// asked for it (every request honours the thread's scopes, also before it starts).
class TransferStopped : public support::Stopped {
  public:
    TransferStopped() : support::Stopped("the transfer was stopped") {}
};

class Session {
  public:
    explicit Session(SessionOptions options = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Adds or replaces a default header (safe while other threads send requests).
    void set_default_header(std::string name, std::string value);

    Response get(const std::string& url, const Fields& query = {}, Timeouts timeouts = {},
                 const Fields& headers = {});
    Response post_form(const std::string& url, const Fields& form, Timeouts timeouts = {},
                       const Fields& headers = {});
    Response post_multipart(const std::string& url, const Fields& fields,
                            const std::vector<FilePart>& files, Timeouts timeouts = {},
                            const Fields& headers = {});
    Response post_json(const std::string& url, const nlohmann::ordered_json& body,
                       Timeouts timeouts = {}, const Fields& headers = {});

    // Streams the body into handlers.on_data instead of memory. The returned Response has
    // status, url and headers; its body is empty.
    Response stream_get(const std::string& url, const StreamHandlers& handlers,
                        Timeouts timeouts = {}, const Fields& headers = {});

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Form encoding of one value: UTF-8 bytes, unreserved characters (A-Z a-z 0-9 - . _ ~) as they
// are, a blank as "+", every other byte as %XX (upper-case hex). A "+" thus travels as "%2B".
std::string form_encode(std::string_view value);
// "a=1&b=2" with both names and values form-encoded, in the given order.
std::string encode_fields(const Fields& fields);
// The pairs of a form-encoded text ("a=1&b=2"), in order: empty pieces are dropped, a piece
// without "=" has an empty value, name and value are split at the first "="; in both "+" is a
// blank and %XX an escaped byte (a "%" without two hex digits stays as it is), and the decoded
// bytes are read as UTF-8 (bytes that are not valid UTF-8 become U+FFFD).
Fields decode_fields(std::string_view text);
// `url` as an error text may show it: scheme, host and path, without the query or fragment (they
// carry identifiers and names of the player).
std::string address_for_text(std::string_view url);
// `url` with what a browser percent-encodes before sending it as %XX (upper-case hex): blanks and
// other control bytes, bytes outside ASCII (UTF-8) and " < > \ ^ ` { | }, and a "%" that does
// not start an escape. Existing %XX escapes are kept, so encoding twice changes nothing.
std::string browser_encoded(std::string_view url);
// url + "?" + encode_fields(query) (or "&" when url already has a query); url alone when empty.
std::string with_query(const std::string& url, const Fields& query);

}  // namespace support::http
