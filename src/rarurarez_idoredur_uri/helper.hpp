#pragma once
// The library's shared operations: the one download routine, the response cache, the user agent,
// path containment, rule evaluation, version inheritance, library paths, version documents,
// Maven metadata and archive helpers. Internal to the library (not part of the package surface).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/internal_types/helper_types.hpp"
#include "rarurarez_idoredur_uri/internal_types/shared_types.hpp"
#include "rarurarez_idoredur_uri/types.hpp"
#include "support/http.hpp"
#include "support/stream_check.hpp"
#include "support/zip.hpp"

namespace rarurarez_idoredur_uri {

// ---- Process-wide values --------------------------------------------------------------------

// Start-up settings for the library's child processes: a hidden window. Null where the platform
// has no such record (everywhere but Windows).
struct SubprocessStartupInfo {
    unsigned long dwFlags = 0;
    unsigned short wShowWindow = 0;
};
extern const std::optional<SubprocessStartupInfo> SUBPROCESS_STARTUP_INFO;

// The no-op callback that stands in for an absent progress callback.
struct EmptyCallback {
    template <class... Args>
    void operator()(Args&&...) const noexcept {}
};
inline constexpr EmptyCallback empty{};

// A failed assert_func: a general error without a text, distinct from the library's own types.
class AssertionError : public Error {
  public:
    AssertionError() : Error(std::string()) {}
};

// Fails with AssertionError when `expression` is false; never switched off.
void assert_func(bool expression);

// The value of a key a document must have; MissingKeyError(key) when it is absent.
template <class T>
T required(std::optional<T> value, const char* key) {
    if (!value) {
        throw MissingKeyError(key);
    }
    return std::move(*value);
}

// The usual truth of a JSON value: null, false, zero, "" and empty arrays and objects are false.
bool truthy(const Json& value);

// The session through which the library sends its requests (connections are reused across
// worker threads; no cookie is kept from one request to the next). Built with the CA bundle of
// the service settings; a changed bundle gives a new session for later requests.
std::shared_ptr<support::http::Session> library_session();

// A session of its own, built like library_session() but sharing nothing with it: for requests
// that must carry no cookie, connection or TLS session of any earlier request.
std::unique_ptr<support::http::Session> new_library_session();

// The finite waits of the service settings.
support::http::Timeouts library_timeouts();

// A GET through the library's session, with its user agent and waits; any status is returned.
support::http::Response library_get(const std::string& url);
// A document the caller cannot do without: the body of a GET read as one JSON document (a parse
// error names the address). An answer other than 200 throws support::http::StatusError naming
// the address and the status (not a JSON error about an error page).
Json library_get_json(const std::string& url);

// ---- Path containment -----------------------------------------------------------------------

// Throws FileOutsideMinecraftDirectory unless `path` lies inside `minecraft_directory` (or is
// it), comparing whole segments of both absolute, lexically normalised paths.
void check_path_inside_minecraft_directory(const std::filesystem::path& minecraft_directory,
                                           const std::filesystem::path& path);

// True for a relative path that stays inside whatever folder it is joined to: it does not begin
// with "/" or "\", has no drive prefix ("C:") and no ".." segment ("/" and "\" both separate).
// Its segments become folder and file names, so it holds no control character either.
bool is_contained_relative_path(std::string_view path);

// True when `text` holds a C0 control character, DEL or a C1 control character (UTF-8). No
// outside name that becomes a folder or file name may hold one.
bool has_control_character(std::string_view text);

// True for a name that stays one path segment: not empty, not "." or "..", without "/", "\",
// ":" or a control character (C0, DEL, C1). Version ids become folder and file names, so they
// must be such names.
bool is_plain_name(std::string_view name);

// Throws InvalidValueError ("Invalid " + what + ": " + name) unless `name` is a plain name.
void require_plain_name(const std::string& name, const std::string& what);

// The absolute, lexically normalised form of `path`, without a trailing separator. A game
// directory is turned into it before installers or processors run: they run in other working
// folders, where a relative directory would point elsewhere.
std::filesystem::path normalised_absolute(const std::filesystem::path& path);

// The names in `folder`; none when the folder does not exist. Any other failure to list it (a
// file of that name, access denied) is raised: it must not pass for an empty folder.
std::vector<std::string> list_folder(const std::filesystem::path& folder);

// versions/<version>/<version>.json under the game directory. Throws InvalidValueError when the
// version id is not a plain name.
std::filesystem::path version_document_path(const std::filesystem::path& minecraft_directory,
                                            const std::string& version);

// ---- Downloads ------------------------------------------------------------------------------

// A check of one download, made afresh for each transfer and fed while the body streams. One
// that throws ends the transfer at once; the temporary file is removed and the target left as
// it was.
struct DownloadCheck {
    // What the check is fed: the body as it arrives, or the file as written (after LZMA
    // decoding; the same bytes for a plain download).
    enum class Feed { received, written };
    Feed feed = Feed::written;
    // Called with the address of the transfer (for the check's error text).
    std::function<std::unique_ptr<support::StreamCheck>(const std::string& url)> make;
};

// The size a document names for a file: a body that grows past it is cut off with
// support::SizeLimitExceeded.
DownloadCheck size_at_most(std::uint64_t size,
                           DownloadCheck::Feed feed = DownloadCheck::Feed::written);

// The size that a download record of a document (`size` beside `url` and `sha1`, or the member
// `key`) names; none when it names no usable size (absent, not a whole number, negative).
std::optional<std::uint64_t> named_size(const Json& record, const char* key = "size");
std::optional<std::uint64_t> named_size(const nlohmann::json& record, const char* key = "size");

struct DownloadFileOptions {
    CallbackDict callback{};
    // Expected SHA-1 of the file as written (after LZMA decoding), hex in either letter case.
    std::optional<std::string> sha1{};
    // The body is xz or LZMA-alone data and is decoded before it is written.
    bool lzma_compressed = false;
    // Session to send the request through; none: the library's own.
    support::http::Session* session = nullptr;
    // When given, `path` must lie inside it.
    std::optional<std::filesystem::path> minecraft_directory{};
    // Fetch even when the target is present and matches.
    bool overwrite = false;
    // A status other than 200 throws support::http::StatusError (naming the address and the
    // status) instead of returning false: for files an installation cannot do without.
    bool require_ok = false;
    // When given and set, the transfer ends at once with support::http::TransferStopped;
    // nothing is written. A stop scope of the calling thread (support/stop_scope.hpp) does the
    // same.
    const std::atomic<bool>* stop = nullptr;
    // Further checks fed while the body streams, beside the SHA-1 comparison.
    std::vector<DownloadCheck> checks{};
};

// Fetches `url` to `path`. Returns false when a present target was left alone or the server
// answered with a status other than 200 (nothing written then); true when the file was written.
// The body goes to a temporary file beside the target and replaces it only once complete and
// checked, so a failed transfer, decoding or digest check leaves an earlier target untouched.
// Throws FileOutsideMinecraftDirectory, InvalidChecksum; transport, decoding and file errors
// pass unchanged.
bool download_file(const std::string& url, const std::filesystem::path& path,
                   const DownloadFileOptions& options = {});

// Lower-case hex SHA-1 of the file's bytes.
std::string get_sha1_hash(const std::filesystem::path& path);

// A file's SHA-1 with the size and modification time it had when it was hashed (or written
// with that digest checked). While both stay the same, the file is taken to be unchanged
// without hashing it again.
struct FileCheck {
    std::string sha1;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;

    bool unchanged(const std::filesystem::path& path) const;
};

// Hashes the file; nullopt when it is missing, unreadable or changed while it was read.
std::optional<FileCheck> check_file(const std::filesystem::path& path);

// The size and time of a file whose SHA-1 is known (just written and checked); nullopt when
// it is gone.
std::optional<FileCheck> describe_file(const std::filesystem::path& path, std::string sha1);

// "rarurarez-idoredur-uri/" + the library's version text.
std::string get_user_agent();

// The library's version text: version.txt in the folder rarurarez_idoredur_uri beside the
// executable, without surrounding white space. Read on every call.
std::string read_library_version_file();

// The answer to a GET of `url`; an answer with status 200 is kept and handed out again (the
// same object) for one hour. Other answers are returned without being kept.
std::shared_ptr<const support::http::Response> get_requests_response_cache(const std::string& url);
// The body of that answer (whatever its status) read as one JSON document; a parse error names
// the address.
Json get_cached_json(const std::string& url);

namespace test_hooks {
// Replaces the response cache's clock (nullptr restores the system clock).
void set_response_cache_clock(std::function<std::chrono::system_clock::time_point()> clock);
// Forgets every cached answer.
void clear_requests_response_cache();
}  // namespace test_hooks

// ---- Rules, inheritance, library paths ------------------------------------------------------

// Whether one rule lets its entry in on this machine with these launch options. Throws
// InvalidValueError for an action other than "allow" and "disallow".
bool parse_single_rule(const ClientJsonRule& rule, const MinecraftOptions& options);

// The conjunction of the rules, in order, stopping at the first false one.
bool parse_rule_list(const std::vector<ClientJsonRule>& rules, const MinecraftOptions& options);

// The library's name without its last ":"-separated piece ("g:a:1" -> "g:a").
std::string _get_lib_name_without_version(const ClientJsonLibrary& lib);

// The child merged with its parent versions/<inheritsFrom>/<inheritsFrom>.json (one level).
ClientJson inherit_json(ClientJson original_data, const std::filesystem::path& path);

// The file of a Maven coordinate group:artifact:version[:classifier...][@extension] under the
// game directory's `libraries` folder. Throws InvalidValueError for a malformed name, and for
// one whose pieces would not stay there (a piece holding a separator, "..", a drive or a
// control character), so no such path is ever handed on.
std::string get_library_path(const std::string& name, const std::filesystem::path& path);

// "major.minor" on Windows, "" on macOS, the kernel release elsewhere.
std::string get_os_version();

// ";" on Windows, ":" elsewhere.
std::string get_classpath_separator();

// The installed version document (merged with its parent when it inherits), else the one the
// vendor's manifest names (as served). Throws VersionNotFound.
ClientJson get_client_json(const std::string& version,
                           const std::filesystem::path& minecraft_directory);

// ---- Maven metadata, jars, archives ---------------------------------------------------------

// The first <release> and <latest> texts and every <version> text of the document, each found
// on one line. Throws Error when the release or latest element is missing.
MavenMetadata parse_maven_metadata(const std::string& url);

// The "Main-Class" of the jar's manifest. Throws MissingKeyError when it names none.
std::string get_jar_mainclass(const std::filesystem::path& path);

// Copies one member of the archive to `extract_path` (replacing it). A member the archive lacks
// fails with support::ZipMemberNotFound before the target is created.
void extract_file_from_zip(
    const support::ZipReader& handler, const std::string& zip_path,
    const std::filesystem::path& extract_path,
    const std::optional<std::filesystem::path>& minecraft_directory = std::nullopt);

}  // namespace rarurarez_idoredur_uri
