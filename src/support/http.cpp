#include "support/http.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/json.hpp"
#include "support/stream_check.hpp"
#include "support/text.hpp"

namespace support::http {

namespace {

// Bodies are read from the connection in pieces of up to this size: on a fast link, far fewer
// reads (and waits before them) per byte than with libcurl's 16 KiB. The body still reaches
// the caller in pieces of at most 16 KiB.
constexpr long kReceiveBufferSize = 256 * 1024;

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("libcurl could not be initialised");
        }
    });
}

// Replaces a header of the same name (any letter case) or appends it.
void put_header(Fields& headers, std::string name, std::string value) {
    const auto it = std::find_if(headers.begin(), headers.end(), [&](const auto& field) {
        return iequals_ascii(field.first, name);
    });
    if (it != headers.end()) {
        it->second = std::move(value);
    } else {
        headers.emplace_back(std::move(name), std::move(value));
    }
}

bool starts_with_scheme(std::string_view url, std::string_view scheme) {
    return url.size() > scheme.size() && url[scheme.size()] == ':' &&
           iequals_ascii(url.substr(0, scheme.size()), scheme);
}

bool has_header(const Fields& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& field) { return iequals_ascii(field.first, name); });
}

// Case-insensitive; the last one wins.
std::optional<std::string> find_header(const Fields& headers, std::string_view name) {
    for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
        if (iequals_ascii(it->first, name)) {
            return it->second;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> content_length(const Fields& headers) {
    const auto text = find_header(headers, "Content-Length");
    if (!text) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec == std::errc() && end == text->data() + text->size()) {
        return value;
    }
    return std::nullopt;
}

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeFree {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

enum class BodyKind { none, bytes, multipart };

struct Request {
    std::string url;
    Fields headers;  // the request's own, merged over the defaults later
    Timeouts timeouts;
    BodyKind body_kind = BodyKind::none;
    std::string body;
    const Fields* form_fields = nullptr;
    const std::vector<FilePart>* files = nullptr;
    const StreamHandlers* stream = nullptr;  // null: the body is kept in memory
};

// What the callbacks of one transfer share. Exceptions are parked here: they must not unwind
// through libcurl's C frames.
struct Transfer {
    Transfer(const std::string& url, std::uint64_t max_body_size)
        : in_memory(max_body_size, "The answer from " + address_for_text(url)),
          dropped(max_body_size, {}) {}

    CURL* handle = nullptr;
    const StreamHandlers* stream = nullptr;
    Response response;
    // The bound of a body kept in memory, and of a refused streamed body that is read and
    // dropped (past it the transfer is abandoned, and the answer returned as it stands).
    SizeLimit in_memory;
    SizeLimit dropped;
    bool abandoned = false;
    // Set when the answer redirects a request made over https to plain http.
    bool https_only = false;
    std::optional<std::string> refused_redirect;
    long pending_status = 0;
    Fields pending_headers;
    bool final_headers = false;
    bool accept_body = true;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    std::exception_ptr error;

    // The per-wait read time-out: the clock starts once the connection stands (TCP and TLS, new
    // or reused) and restarts whenever a byte moves either way.
    std::chrono::milliseconds read_timeout{0};
    bool connected = false;
    curl_off_t moved = -1;
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
    bool stalled = false;
    bool stopped = false;

    void mark_activity() { last_activity = std::chrono::steady_clock::now(); }

    bool check_stall(curl_off_t bytes_moved) {
        if (!connected || bytes_moved != moved) {
            moved = bytes_moved;
            mark_activity();
            return false;
        }
        stalled = std::chrono::steady_clock::now() - last_activity >= read_timeout;
        return stalled;
    }

    // Called at the blank line that ends a header block. Interim (1xx) answers and the redirects
    // libcurl follows are skipped; the first other block is the answer the caller gets.
    void end_of_headers() {
        const long status = pending_status;
        const bool interim = status < 200;
        const bool followed_redirect = status >= 300 && status < 400 && status != 304 &&
                                       has_header(pending_headers, "Location");
        if (interim || followed_redirect) {
            if (followed_redirect && https_only) {
                const std::string location = *find_header(pending_headers, "Location");
                if (starts_with_scheme(location, "http")) {
                    refused_redirect = location;
                }
            }
            pending_headers.clear();
            return;
        }
        final_headers = true;
        response.status = status;
        response.headers = std::move(pending_headers);
        pending_headers.clear();
        total = content_length(response.headers);
        if (stream == nullptr && total) {
            in_memory.expect(*total);
        }
        if (stream != nullptr) {
            accept_body =
                stream->on_headers ? stream->on_headers(status, response.headers) : status == 200;
        }
    }

    void header_line(std::string_view line) {
        mark_activity();
        if (final_headers) {
            return;  // trailers of a chunked body
        }
        if (line.starts_with("HTTP/")) {
            pending_headers.clear();
            pending_status = 0;
            const auto space = line.find(' ');
            if (space != std::string_view::npos) {
                const auto code = line.substr(space + 1);
                std::from_chars(code.data(), code.data() + code.size(), pending_status);
            }
            return;
        }
        if (trim(line).empty()) {
            end_of_headers();
            return;
        }
        if ((line.front() == ' ' || line.front() == '\t') && !pending_headers.empty()) {
            // An obsolete folded continuation line.
            pending_headers.back().second += ' ';
            pending_headers.back().second += trim(line);
            return;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            return;
        }
        pending_headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1))));
    }

    void data(std::string_view chunk) {
        if (!final_headers) {
            // A body without a header block (HTTP/0.9): take libcurl's view of the status.
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &pending_status);
            end_of_headers();
        }
        if (stream == nullptr) {
            in_memory.update(chunk);
            response.body.append(chunk);
            return;
        }
        if (!accept_body) {
            try {
                dropped.update(chunk);
            } catch (const SizeLimitExceeded&) {
                abandoned = true;
            }
            return;
        }
        received += chunk.size();
        if (stream->on_data) {
            stream->on_data(chunk);
        }
        if (stream->on_progress) {
            stream->on_progress(received, total);
        }
    }
};

extern "C" size_t on_header_line(char* buffer, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    try {
        transfer.header_line(std::string_view(buffer, length));
        return length;
    } catch (...) {
        transfer.error = std::current_exception();
        return 0;
    }
}

extern "C" size_t on_body_data(char* buffer, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (length == 0) {
        return 0;
    }
    try {
        transfer.data(std::string_view(buffer, length));
        return transfer.abandoned ? CURL_WRITEFUNC_ERROR : length;
    } catch (...) {
        transfer.error = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
}

extern "C" int on_connected(void* user, char*, char*, int, int) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.connected = true;
    transfer.mark_activity();
    return CURL_PREREQFUNC_OK;
}

// libcurl makes its sockets without close-on-exec; a child started meanwhile would keep the
// connection open for its whole life.
extern "C" curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

extern "C" int on_progress_tick(void* user, curl_off_t download_total, curl_off_t downloaded,
                                curl_off_t upload_total, curl_off_t uploaded) {
    static_cast<void>(download_total);
    static_cast<void>(upload_total);
    auto& transfer = *static_cast<Transfer*>(user);
    // Whether a stop hook ends the transfer; a hook's exception ends it too and is kept.
    const auto asks_to_stop = [&transfer](const auto& hook) {
        try {
            transfer.stopped = hook();
        } catch (...) {
            transfer.error = std::current_exception();
            return true;
        }
        return transfer.stopped;
    };
    // libcurl calls back on the thread that runs the request, so its stop scopes apply.
    if (asks_to_stop(support::stop_requested) ||
        (transfer.stream != nullptr && transfer.stream->should_stop &&
         asks_to_stop(transfer.stream->should_stop))) {
        return 1;
    }
    return transfer.check_stall(downloaded + uploaded) ? 1 : 0;
}

void check_option(CURLcode code, const char* option) {
    if (code != CURLE_OK) {
        throw std::runtime_error(std::string("libcurl refused the option ") + option + ": " +
                                 curl_easy_strerror(code));
    }
}

// libcurl's option setter is variadic; this keeps the check in one place.
#define SET_OPTION(handle, option, value) \
    check_option(curl_easy_setopt(handle, option, value), #option)

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
    return find_header(headers, name);
}

TransportError::TransportError(std::string url, const std::string& what)
    : std::runtime_error("Request to " + address_for_text(url) + " failed: " + what),
      url_(std::move(url)) {}

StatusError::StatusError(std::string url, long status)
    : std::runtime_error("HTTP status " + std::to_string(status) + " for " + address_for_text(url)),
      url_(std::move(url)),
      status_(status) {}

void raise_for_status(const Response& response) {
    if (response.status >= 400) {
        throw StatusError(response.url, response.status);
    }
}

struct Session::Impl {
    SessionOptions options;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;

    std::mutex headers_mutex;  // guards options.default_headers

    // Idle easy handles. Each keeps its own connection cache across curl_easy_reset, so handing
    // the most recently used one out first reuses a warm connection, whichever thread asks.
    std::mutex pool_mutex;
    std::vector<CURL*> idle;
    static constexpr std::size_t kMaxIdle = 64;

    explicit Impl(SessionOptions opts) : options(std::move(opts)) {
        idle.reserve(kMaxIdle);  // returning a handle must not throw
        global_init();
        share = curl_share_init();
        if (share == nullptr) {
            throw std::runtime_error("libcurl could not create a share");
        }
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        // Connections are not shared here: libcurl does not support a shared connection cache
        // between threads. The handle pool gives the reuse instead.
        // Without it each request's handle has a jar of its own for the request's redirects.
        if (options.keep_cookies) {
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        }
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }

    ~Impl() {
        for (CURL* handle : idle) {
            curl_easy_cleanup(handle);
        }
        curl_share_cleanup(share);
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->share_locks.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->share_locks.at(static_cast<std::size_t>(data)).unlock();
    }

    CURL* acquire() {
        {
            const std::lock_guard lock(pool_mutex);
            if (!idle.empty()) {
                CURL* handle = idle.back();
                idle.pop_back();
                return handle;
            }
        }
        CURL* handle = curl_easy_init();
        if (handle == nullptr) {
            throw std::runtime_error("libcurl could not create a handle");
        }
        return handle;
    }

    void release(CURL* handle) {
        // libcurl keeps the cookie file list until cleanup and a reset would leak it; dropping
        // it here also unbinds the shared jar, which perform() binds again, or throws away the
        // handle's own jar (a session that keeps no cookies shares none).
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, nullptr);
        curl_easy_reset(handle);
        {
            const std::lock_guard lock(pool_mutex);
            if (idle.size() < kMaxIdle) {
                idle.push_back(handle);
                return;
            }
        }
        curl_easy_cleanup(handle);
    }

    Fields merged_headers(const Fields& own) {
        Fields merged;
        {
            const std::lock_guard lock(headers_mutex);
            merged = options.default_headers;
        }
        for (const auto& [name, value] : own) {
            put_header(merged, name, value);
        }
        return merged;
    }

    Response perform(Request request);

    class HandleLease {
      public:
        explicit HandleLease(Impl& impl) : impl_(impl), handle_(impl.acquire()) {}
        ~HandleLease() { impl_.release(handle_); }
        HandleLease(const HandleLease&) = delete;
        HandleLease& operator=(const HandleLease&) = delete;
        CURL* get() const { return handle_; }

      private:
        Impl& impl_;
        CURL* handle_;
    };
};

namespace {

void check_mime(CURLcode code) {
    if (code == CURLE_OUT_OF_MEMORY) {
        throw std::bad_alloc();
    }
    if (code != CURLE_OK) {
        throw std::runtime_error(std::string("libcurl could not build the form: ") +
                                 curl_easy_strerror(code));
    }
}

// Owned from the start: a part that cannot be set up must not leak the parts before it.
std::unique_ptr<curl_mime, MimeFree> build_multipart(CURL* handle, const Fields& fields,
                                                     const std::vector<FilePart>& files) {
    std::unique_ptr<curl_mime, MimeFree> mime(curl_mime_init(handle));
    if (mime == nullptr) {
        throw std::bad_alloc();
    }
    const auto add_part = [&mime] {
        curl_mimepart* const part = curl_mime_addpart(mime.get());
        if (part == nullptr) {
            throw std::bad_alloc();
        }
        return part;
    };
    for (const auto& [name, value] : fields) {
        curl_mimepart* const part = add_part();
        check_mime(curl_mime_name(part, name.c_str()));
        check_mime(curl_mime_data(part, value.data(), value.size()));
    }
    for (const auto& file : files) {
        curl_mimepart* const part = add_part();
        check_mime(curl_mime_name(part, file.field.c_str()));
        if (curl_mime_filedata(part, file.path.c_str()) != CURLE_OK) {
            throw std::filesystem::filesystem_error(
                "cannot read the file to upload", file.path,
                std::make_error_code(std::errc::no_such_file_or_directory));
        }
        check_mime(curl_mime_filename(part, file.file_name.c_str()));
        if (!file.content_type.empty()) {
            check_mime(curl_mime_type(part, file.content_type.c_str()));
        }
    }
    return mime;
}

// A missing or unreadable upload must fail before anything is sent, with the file's own error.
// A folder opens but cannot be read: libcurl would send it as an empty part.
void check_readable(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::filesystem::filesystem_error("cannot open the file to upload", path,
                                                std::error_code(errno, std::generic_category()));
    }
    struct stat info {};
    const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    ::close(fd);
    if (folder) {
        throw std::filesystem::filesystem_error("cannot read the file to upload", path,
                                                std::make_error_code(std::errc::is_a_directory));
    }
}

// A request without a body, with the caller's own headers.
Request new_request(std::string url, const Fields& headers, Timeouts timeouts) {
    Request request;
    request.url = std::move(url);
    request.headers = headers;
    request.timeouts = timeouts;
    return request;
}

// A request that sends `body` as it is, labelled `content_type` unless the caller named a type.
Request bytes_request(std::string url, const Fields& headers, Timeouts timeouts,
                      const char* content_type, std::string body) {
    Request request = new_request(std::move(url), headers, timeouts);
    if (!has_header(request.headers, "Content-Type")) {
        request.headers.emplace_back("Content-Type", content_type);
    }
    request.body_kind = BodyKind::bytes;
    request.body = std::move(body);
    return request;
}

}  // namespace

Response Session::Impl::perform(Request request) {
    if (support::stop_requested()) {
        throw TransferStopped();
    }
    if (request.files != nullptr) {
        for (const auto& file : *request.files) {
            check_readable(file.path);
        }
    }
    // What libcurl is pointed at lives longer than the lease, so the handle is reset (also after
    // an error) before any of it goes away.
    const Fields headers = merged_headers(request.headers);
    std::unique_ptr<curl_slist, SlistFree> header_list;
    const auto append_line = [&header_list](const std::string& line) {
        curl_slist* const grown = curl_slist_append(header_list.get(), line.c_str());
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        static_cast<void>(header_list.release());
        header_list.reset(grown);
    };
    for (const auto& [name, value] : headers) {
        // A line break would start a header (or a request) of the caller's input's choosing.
        const auto breaks = [](const std::string& text) {
            return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
        };
        if (name.empty() || breaks(name) || breaks(value) ||
            name.find_first_of(": \t") != std::string::npos) {
            throw std::invalid_argument("invalid HTTP header: " + name);
        }
        // "Name;" is libcurl's way to send a header with an empty value.
        append_line(value.empty() ? name + ";" : name + ": " + value);
    }
    // "Expect:" removes libcurl's own header: never wait for a "100 Continue" that many
    // servers do not send.
    if (!has_header(headers, "Expect")) {
        append_line("Expect:");
    }
    std::array<char, CURL_ERROR_SIZE> error_text{};
    Transfer transfer(request.url, options.max_body_size);
    // A request made over https must not be led to plain http.
    transfer.https_only = starts_with_scheme(request.url, "https");
    std::unique_ptr<curl_mime, MimeFree> mime;

    const HandleLease lease(*this);
    CURL* const handle = lease.get();
    transfer.handle = handle;
    transfer.stream = request.stream;
    // Cookies, DNS answers and TLS sessions come from the share; the cookie option switches the
    // engine on (an empty name loads no file).
    SET_OPTION(handle, CURLOPT_SHARE, share);
    SET_OPTION(handle, CURLOPT_COOKIEFILE, "");

    SET_OPTION(handle, CURLOPT_URL, request.url.c_str());
    SET_OPTION(handle, CURLOPT_ERRORBUFFER, error_text.data());
    SET_OPTION(handle, CURLOPT_NOSIGNAL, 1L);
    SET_OPTION(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    SET_OPTION(handle, CURLOPT_REDIR_PROTOCOLS_STR, transfer.https_only ? "https" : "http,https");
    SET_OPTION(handle, CURLOPT_FOLLOWLOCATION, 1L);
    SET_OPTION(handle, CURLOPT_MAXREDIRS, 30L);
    SET_OPTION(handle, CURLOPT_ACCEPT_ENCODING, "gzip, deflate, br");
    SET_OPTION(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    SET_OPTION(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.ca_bundle) {
        // Only the named bundle: the system's certificate folder is left out as well.
        SET_OPTION(handle, CURLOPT_CAINFO, options.ca_bundle->c_str());
        SET_OPTION(handle, CURLOPT_CAPATH, nullptr);
    }
    SET_OPTION(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    SET_OPTION(handle, CURLOPT_CONNECTTIMEOUT_MS,
               static_cast<long>(std::max<std::int64_t>(1, request.timeouts.connect.count())));
    // The read time-out bounds each wait for data, not the whole exchange (libcurl's own
    // low-speed check averages over seconds and would also drop slow but steady transfers).
    transfer.read_timeout = request.timeouts.read;
    SET_OPTION(handle, CURLOPT_NOPROGRESS, 0L);
    SET_OPTION(handle, CURLOPT_XFERINFOFUNCTION, &on_progress_tick);
    SET_OPTION(handle, CURLOPT_XFERINFODATA, &transfer);
    SET_OPTION(handle, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
    SET_OPTION(handle, CURLOPT_PREREQFUNCTION, &on_connected);
    SET_OPTION(handle, CURLOPT_PREREQDATA, &transfer);
    SET_OPTION(handle, CURLOPT_HTTPHEADER, header_list.get());
    SET_OPTION(handle, CURLOPT_HEADERFUNCTION, &on_header_line);
    SET_OPTION(handle, CURLOPT_HEADERDATA, &transfer);
    // A handle whose last transfer broke off may still hold its buffer, and libcurl then keeps
    // it (refusing the option); that transfer gets the buffer as it is.
    static_cast<void>(curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferSize));
    SET_OPTION(handle, CURLOPT_WRITEFUNCTION, &on_body_data);
    SET_OPTION(handle, CURLOPT_WRITEDATA, &transfer);

    switch (request.body_kind) {
        case BodyKind::none:
            SET_OPTION(handle, CURLOPT_HTTPGET, 1L);
            break;
        case BodyKind::bytes:
            SET_OPTION(handle, CURLOPT_POST, 1L);
            SET_OPTION(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
            SET_OPTION(handle, CURLOPT_POSTFIELDS, request.body.data());
            break;
        case BodyKind::multipart:
            mime = build_multipart(handle, *request.form_fields, *request.files);
            SET_OPTION(handle, CURLOPT_MIMEPOST, mime.get());
            break;
    }

    const CURLcode result = curl_easy_perform(handle);
    if (transfer.error) {
        std::rethrow_exception(transfer.error);
    }
    if (transfer.stopped) {
        throw TransferStopped();
    }
    if (transfer.stalled) {
        throw TransportError(
            request.url,
            "read timed out: no data for " + std::to_string(request.timeouts.read.count()) + " ms");
    }
    if (transfer.refused_redirect) {
        throw TransportError(request.url, "refused to follow a redirect from https to " +
                                              address_for_text(*transfer.refused_redirect));
    }
    if (result != CURLE_OK && !(transfer.abandoned && result == CURLE_WRITE_ERROR)) {
        const std::string detail =
            error_text[0] != '\0' ? std::string(error_text.data()) : curl_easy_strerror(result);
        throw TransportError(request.url, std::string(trim(detail)));
    }
    char* effective = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
    transfer.response.url = effective != nullptr ? effective : request.url;
    if (!transfer.final_headers) {
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.pending_status);
        transfer.end_of_headers();
    }
    return std::move(transfer.response);
}

Session::Session(SessionOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Session::~Session() = default;

void Session::set_default_header(std::string name, std::string value) {
    const std::lock_guard lock(impl_->headers_mutex);
    put_header(impl_->options.default_headers, std::move(name), std::move(value));
}

Response Session::get(const std::string& url, const Fields& query, Timeouts timeouts,
                      const Fields& headers) {
    return impl_->perform(new_request(with_query(url, query), headers, timeouts));
}

Response Session::post_form(const std::string& url, const Fields& form, Timeouts timeouts,
                            const Fields& headers) {
    return impl_->perform(bytes_request(url, headers, timeouts, "application/x-www-form-urlencoded",
                                        encode_fields(form)));
}

Response Session::post_multipart(const std::string& url, const Fields& fields,
                                 const std::vector<FilePart>& files, Timeouts timeouts,
                                 const Fields& headers) {
    Request request = new_request(url, headers, timeouts);
    request.body_kind = BodyKind::multipart;
    request.form_fields = &fields;
    request.files = &files;
    return impl_->perform(std::move(request));
}

Response Session::post_json(const std::string& url, const nlohmann::ordered_json& body,
                            Timeouts timeouts, const Fields& headers) {
    return impl_->perform(bytes_request(url, headers, timeouts, "application/json",
                                        support::dump_document(body, -1, true)));
}

Response Session::stream_get(const std::string& url, const StreamHandlers& handlers,
                             Timeouts timeouts, const Fields& headers) {
    Request request = new_request(url, headers, timeouts);
    request.stream = &handlers;
    return impl_->perform(std::move(request));
}

}  // namespace support::http
