/*
 * Holds the process-wide pieces the rest of the library shares, each behind its own mutex: one
 * HTTP session that is rebuilt when the configured CA bundle changes, a cached user agent, and a
 * one-hour response cache keyed by address. Downloads stream through size and SHA-1 checks into a
 * pending file, which replaces the target only once it is complete and checked. The path helpers
 * keep written files inside the game directory and names to a single segment. Version documents
 * are read from disk and merged with their parent through inherit_json, or else fetched from the
 * manifest. Rules are evaluated against the host's OS facts and the launch options.
 */
#include "rarurarez_idoredur_uri/helper.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <re2/re2.h>

#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/digest.hpp"
#include "support/files.hpp"
#include "support/http.hpp"
#include "support/json.hpp"
#include "support/lzma.hpp"
#include "support/stop_scope.hpp"
#include "support/text.hpp"

namespace rarurarez_idoredur_uri {

namespace fs = std::filesystem;

#if defined(_WIN32)
// STARTF_USESHOWWINDOW with SW_HIDE.
const std::optional<SubprocessStartupInfo> SUBPROCESS_STARTUP_INFO =
    SubprocessStartupInfo{0x00000001UL, 0};
#else
// Outside Windows, processes start without any startup settings.
const std::optional<SubprocessStartupInfo> SUBPROCESS_STARTUP_INFO = std::nullopt;
#endif

namespace {

// The largest jar manifest read (signed jars list a digest for every class; real ones stay far
// below this).
constexpr std::uint64_t kMaxJarManifestSize = 16 * 1024 * 1024;

// Pieces of a download are gathered to this size before they go to disk.
constexpr std::size_t kWriteBufferSize = 256 * 1024;

// The shared session and the CA bundle it was built with. library_session compares the two to
// decide when to build a new one.
std::mutex g_session_mutex;
std::shared_ptr<support::http::Session> g_session;
std::optional<fs::path> g_session_ca_bundle;

std::mutex g_user_agent_mutex;
// Empty until the first get_user_agent call fills it. It is never cleared afterwards.
std::optional<std::string> g_user_agent_cache;

std::mutex g_cache_mutex;
// Entries are keyed by address and are only replaced or cleared, never evicted by age. A stale
// entry stays in place until the next 200 answer for its address overwrites it.
std::map<std::string, RequestsResponseCache> g_requests_response_cache;
// When the test hook sets this, it replaces the system clock for every cache age check.
std::function<std::chrono::system_clock::time_point()> g_cache_clock;

// The clock is copied under the lock and called outside it, so a slow clock never holds the cache
// mutex.
std::chrono::system_clock::time_point cache_now() {
    std::function<std::chrono::system_clock::time_point()> clock;
    {
        const std::lock_guard lock(g_cache_mutex);
        clock = g_cache_clock;
    }
    return clock ? clock() : std::chrono::system_clock::now();
}

// Trims ASCII whitespace from both ends, and an all-blank text gives an empty view. For example,
// "1.0\n" gives "1.0".
std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Empty elements, such as the one a trailing separator yields, are dropped, so "a/b/" and "a/b"
// give the same segments.
std::vector<fs::path> segments(const fs::path& path) {
    std::vector<fs::path> out;
    for (const auto& part : path) {
        if (!part.empty()) {
            out.push_back(part);
        }
    }
    return out;
}

// A pattern that RE2 refuses, as the regular-expression error, with RE2's reason.
class PatternError : public std::regex_error {
  public:
    PatternError(std::regex_constants::error_type code, std::string text)
        : std::regex_error(code), text_(std::move(text)) {}
    // Returns RE2's reason together with the pattern, instead of the generic text of
    // std::regex_error.
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    std::string text_;
};

// Maps RE2's error codes to the nearest std::regex error kind. Any code not listed, such as a bad
// repetition operator, becomes error_badrepeat.
std::regex_constants::error_type pattern_error_type(RE2::ErrorCode code) {
    switch (code) {
        case RE2::ErrorBadEscape:
        case RE2::ErrorTrailingBackslash:
            return std::regex_constants::error_escape;
        case RE2::ErrorBadCharClass:
        case RE2::ErrorMissingBracket:
            return std::regex_constants::error_brack;
        case RE2::ErrorBadCharRange:
            return std::regex_constants::error_range;
        case RE2::ErrorMissingParen:
        case RE2::ErrorUnexpectedParen:
            return std::regex_constants::error_paren;
        case RE2::ErrorRepeatSize:
            return std::regex_constants::error_badbrace;
        case RE2::ErrorPatternTooLarge:
            return std::regex_constants::error_complexity;
        default:
            return std::regex_constants::error_badrepeat;
    }
}

// Whether `pattern` matches `text` at its start (not necessarily to its end). Patterns come
// from documents, so they run on RE2, whose time is linear in the text whatever the pattern;
// bytes are matched one by one, as the patterns have always been. Throws the regular-expression
// error for a pattern RE2 cannot take (also back-references and look-around, which need
// backtracking).
bool matches_at_start(const std::string& pattern, const std::string& text) {
    RE2::Options options;
    // Latin-1 makes each byte one character, so a text that is not UTF-8 still matches byte by
    // byte.
    options.set_encoding(RE2::Options::EncodingLatin1);
    // A bad pattern is reported only through the thrown error, not through RE2's log.
    options.set_log_errors(false);
    const RE2 compiled(pattern, options);
    if (!compiled.ok()) {
        throw PatternError(pattern_error_type(compiled.error_code()),
                           "Invalid os version pattern '" + pattern + "': " + compiled.error());
    }
    // The match is anchored at the start only. For example, the pattern 10\. matches the version
    // 10.0, and the pattern 6 also matches 6.1.
    return compiled.Match(text, 0, text.size(), RE2::ANCHOR_START, nullptr, 0);
}

// Whether the launch options switch on one feature of a rule.
bool feature_holds(const std::string& feature, const Json& options) {
    // Each feature reads one option: it holds when the option is true, or merely set.
    struct Feature {
        std::string_view name;
        const char* option;
        bool needs_true;
    };
    // has_custom_resolution and is_demo_user hold only when their option is truthy. Each
    // quick-play feature holds when its option is present and not null, even if it is an empty
    // text or false.
    static constexpr Feature kFeatures[] = {
        {"has_custom_resolution", "customResolution", true},
        {"is_demo_user", "demo", true},
        {"has_quick_plays_support", "quickPlayPath", false},
        {"is_quick_play_singleplayer", "quickPlaySingleplayer", false},
        {"is_quick_play_multiplayer", "quickPlayMultiplayer", false},
        {"is_quick_play_realms", "quickPlayRealms", false},
    };
    for (const Feature& known : kFeatures) {
        if (feature == known.name) {
            // When the options are not an object, every known feature fails.
            if (!options.is_object()) {
                return false;
            }
            const auto it = options.find(known.option);
            return it != options.end() && (known.needs_true ? truthy(*it) : !it->is_null());
        }
    }
    // A feature name not in the table holds, so it never blocks its rule.
    return true;
}

// name compares the OS family against the facts, and an unknown family name holds. version is a
// start-anchored pattern over get_os_version. Any other key holds.
bool os_condition_holds(const std::string& key, const Json& value, const platform::OsFacts& facts) {
    if (key == "name") {
        if (value == "windows") {
            return facts.system == "Windows";
        }
        if (value == "osx") {
            return facts.system == "Darwin";
        }
        if (value == "linux") {
            return facts.system == "Linux";
        }
        return true;
    }
    if (key == "arch") {
        // The only failing case is "x86" on a 64-bit host. Any other value, including one that is
        // not a text, passes.
        return value != "x86" || !facts.is_64bit;
    }
    if (key == "version") {
        if (!value.is_string()) {
            // A version pattern that is not a text throws instead of quietly passing.
            throw WrongTypeError("version", "type must be string");
        }
        return matches_at_start(value.get_ref<const std::string&>(), get_os_version());
    }
    return true;
}

// The SHA-1 of the file as written against the one its document names (in either letter case).
class Sha1Match final : public support::StreamCheck {
  public:
    Sha1Match(std::string url, fs::path path, std::string expected)
        : url_(std::move(url)), path_(std::move(path)), expected_(std::move(expected)) {}

    // The check sits among the written checks, so it hashes the bytes after lzma decoding, which
    // is the stored file's digest.
    void update(std::string_view bytes) override { digest_.update(bytes); }

    void finish() override {
        const std::string actual = digest_.hex_digest();
        // The comparison is ASCII case-insensitive, so an uppercase expected digest matches the
        // lowercase hex output.
        if (!support::iequals_ascii(actual, expected_)) {
            throw InvalidChecksum(url_, path_.string(), expected_, actual);
        }
    }

  private:
    std::string url_;
    fs::path path_;
    std::string expected_;
    support::Sha1 digest_;
};

// The text between `open` and the next `close` on the same line, for the first `open` that has
// one; nullopt when none has.
std::optional<std::string> find_element(std::string_view text, std::string_view open,
                                        std::string_view close, std::size_t& from) {
    // The search starts at `from`. An opening tag whose content crosses a line break is skipped,
    // and the next occurrence is tried. An opening tag with no closing tag anywhere after it ends
    // the search. On success `from` moves to the closing tag, so repeated calls walk through the
    // document.
    for (auto start = text.find(open, from); start != std::string_view::npos;
         start = text.find(open, start + 1)) {
        const std::size_t content = start + open.size();
        const std::size_t end = text.find(close, content);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view inner = text.substr(content, end - content);
        if (inner.find('\n') == std::string_view::npos) {
            from = end;
            return std::string(inner);
        }
    }
    return std::nullopt;
}

}  // namespace

// ---- Process-wide values --------------------------------------------------------------------

void assert_func(bool expression) {
    if (!expression) {
        throw AssertionError();
    }
}

bool truthy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return false;
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case Json::value_t::number_float:
            return value.get<double>() != 0.0;
        case Json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        default:
            return !value.empty();
    }
}

namespace {

std::unique_ptr<support::http::Session> session_trusting(std::optional<fs::path> ca_bundle) {
    support::http::SessionOptions options;
    options.ca_bundle = std::move(ca_bundle);
    // Each of the library's requests stands alone: a cookie that one service sets is never
    // sent on a later request (to it, to another service, or in a later sign-in).
    options.keep_cookies = false;
    // The session is owned by the caller: library_session shares it, and new_library_session hands
    // it over.
    return std::make_unique<support::http::Session>(std::move(options));
}

}  // namespace

// The settings are read before the lock. A changed CA bundle, or no session yet, builds a new one.
// A caller still holding the previous pointer keeps that session alive until it lets go.
std::shared_ptr<support::http::Session> library_session() {
    std::optional<fs::path> ca_bundle = service_settings().ca_bundle;
    const std::lock_guard lock(g_session_mutex);
    if (!g_session || g_session_ca_bundle != ca_bundle) {
        g_session = session_trusting(ca_bundle);
        g_session_ca_bundle = std::move(ca_bundle);
    }
    return g_session;
}

// Builds a fresh session on each call, never shared or cached, with the same CA bundle and cookie
// rule.
std::unique_ptr<support::http::Session> new_library_session() {
    return session_trusting(service_settings().ca_bundle);
}

// The settings are read on each call, so a change to them applies to the next request.
support::http::Timeouts library_timeouts() {
    const ServiceSettings settings = service_settings();
    return support::http::Timeouts{settings.connect_timeout, settings.read_timeout};
}

support::http::Response library_get(const std::string& url) {
    // Every plain request sends the library's user agent with the configured timeouts.
    return library_session()->get(url, {}, library_timeouts(), {{"user-agent", get_user_agent()}});
}

Json library_get_json(const std::string& url) {
    const support::http::Response response = library_get(url);
    // Only 200 is accepted. Any other status, including another 2xx, raises StatusError before the
    // body is parsed.
    if (response.status != 200) {
        throw support::http::StatusError(url, response.status);
    }
    return support::parse_json(response.body, support::http::address_for_text(url));
}

// ---- Path containment -----------------------------------------------------------------------

fs::path normalised_absolute(const fs::path& path) {
    // lexically_normal drops . and .. without reading the disk, so links are not resolved. A
    // trailing separator leaves an empty file name, which is removed unless the path is the root.
    // For example, /g/./mods/../ becomes /g.
    fs::path normal = fs::absolute(path).lexically_normal();
    if (normal.filename().empty() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

void check_path_inside_minecraft_directory(const fs::path& minecraft_directory,
                                           const fs::path& path) {
    const fs::path directory = normalised_absolute(minecraft_directory);
    const fs::path target = normalised_absolute(path);
    const std::vector<fs::path> directory_segments = segments(directory);
    const std::vector<fs::path> target_segments = segments(target);
    // Whole segments are compared by exact native text. So /g/versions/x is inside /g and /g is
    // inside itself, but /gx/file is not, and a difference in letter case counts as outside.
    const bool inside =
        target_segments.size() >= directory_segments.size() &&
        std::equal(directory_segments.begin(), directory_segments.end(), target_segments.begin(),
                   [](const fs::path& a, const fs::path& b) { return a.native() == b.native(); });
    if (!inside) {
        throw FileOutsideMinecraftDirectory(target.string(), directory.string());
    }
}

// C0 controls, DEL, and C1 controls in their UTF-8 form (0xC2 0x80..0x9F): a name holding one
// can hide or rewrite what a terminal or log shows, and Windows refuses most of them in names.
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
        // A lone 0xC2 as the final byte is not counted as a control.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                return true;
            }
        }
    }
    return false;
}

bool is_contained_relative_path(std::string_view path) {
    if (has_control_character(path) || path.starts_with('/') || path.starts_with('\\') ||
        (path.size() >= 2 && path[1] == ':')) {
        return false;
    }
    std::size_t start = 0;
    // The loop runs once more at start == size, so a trailing segment is always examined. For
    // example, a/.. fails, while a//b and a/ pass because their empty segments are not "..".
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
        if (path.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool is_plain_name(std::string_view name) {
    // One path segment on every platform: not empty, not . or .., with no separator, colon or
    // control character. For example, 1.20.1-forge is plain, but ../x and C: are not.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string_view::npos && !has_control_character(name);
}

void require_plain_name(const std::string& name, const std::string& what) {
    if (!is_plain_name(name)) {
        throw InvalidValueError("Invalid " + what + ": " + name);
    }
}

std::vector<std::string> list_folder(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    // A missing folder lists as empty, and any other opening error throws. The names come in the
    // order the directory iterator gives them.
    if (error == std::errc::no_such_file_or_directory) {
        return {};
    }
    if (error) {
        throw fs::filesystem_error("cannot list the folder", folder, error);
    }
    std::vector<std::string> names;
    for (const auto& entry : listing) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

fs::path version_document_path(const fs::path& minecraft_directory, const std::string& version) {
    // The id must be a plain name, so the result always stays at versions/<id>/<id>.json under the
    // given directory.
    require_plain_name(version, "version id");
    return minecraft_directory / "versions" / version / (version + ".json");
}

// ---- Downloads ------------------------------------------------------------------------------

DownloadCheck size_at_most(std::uint64_t size, DownloadCheck::Feed feed) {
    // A fresh limit is made for each transfer and names the address in its text. Feed::received
    // counts the bytes as they arrive, and the other feed counts the bytes after decoding.
    return DownloadCheck{feed, [size, feed](const std::string& url) {
                             return std::make_unique<support::SizeLimit>(
                                 size, (feed == DownloadCheck::Feed::received ? "The download from "
                                                                              : "The file from ") +
                                           support::http::address_for_text(url));
                         }};
}

namespace {

// A size comes only from a non-negative integer member. A negative number, a float, a text, a
// missing key or a record that is not an object gives nullopt. The template serves both JSON
// types.
template <class Value>
std::optional<std::uint64_t> size_member(const Value& record, const char* key) {
    if (!record.is_object()) {
        return std::nullopt;
    }
    const auto size = record.find(key);
    if (size == record.end()) {
        return std::nullopt;
    }
    if (size->is_number_unsigned()) {
        return size->template get<std::uint64_t>();
    }
    if (size->is_number_integer() && size->template get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(size->template get<std::int64_t>());
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> named_size(const Json& record, const char* key) {
    return size_member(record, key);
}

std::optional<std::uint64_t> named_size(const nlohmann::json& record, const char* key) {
    return size_member(record, key);
}

bool download_file(const std::string& url, const fs::path& path,
                   const DownloadFileOptions& options) {
    if (options.minecraft_directory) {
        // The containment check runs first, so a path outside the game directory fails before any
        // file test or request.
        check_path_inside_minecraft_directory(*options.minecraft_directory, path);
    }
    // Before the present file is hashed: a stopped installation ends at once.
    if ((options.stop != nullptr && options.stop->load()) || support::stop_requested()) {
        throw support::http::TransferStopped();
    }
    std::error_code error;
    // With overwriting off, an existing file is kept (false) when no digest is expected or when it
    // matches. A file that does not match is downloaded again.
    if (!options.overwrite && fs::is_regular_file(path, error)) {
        if (!options.sha1 || support::iequals_ascii(get_sha1_hash(path), *options.sha1)) {
            return false;
        }
    }
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), error);  // a real failure shows when writing
    }
    // The status is reported before the request, so it is shown even for a transfer that fails.
    options.callback.report_status("Download " + path.filename().string());

    std::shared_ptr<support::http::Session> own_session;
    support::http::Session* session = options.session;
    // Without a caller session, the shared session is held for the whole transfer, so a CA bundle
    // change during the download does not free it.
    if (session == nullptr) {
        own_session = library_session();
        session = own_session.get();
    }

    // The checks of this transfer, each fed while the body streams.
    std::vector<std::unique_ptr<support::StreamCheck>> received_checks;
    std::vector<std::unique_ptr<support::StreamCheck>> written_checks;
    // Each check is made fresh for this address and sorted by which bytes it is fed.
    for (const DownloadCheck& check : options.checks) {
        (check.feed == DownloadCheck::Feed::received ? received_checks : written_checks)
            .push_back(check.make(url));
    }
    if (options.sha1) {
        written_checks.push_back(std::make_unique<Sha1Match>(url, path, *options.sha1));
    }

    // The target is replaced only by a complete, checked file.
    std::optional<support::PendingFile> file;
    std::optional<support::LzmaDecoder> decoder;
    if (options.lzma_compressed) {
        decoder.emplace();
    }
    std::string buffer;
    // The pending file is created on first use. So an answer with an empty body still produces an
    // empty file through the final flush.
    const auto flush = [&] {
        if (!file) {
            file.emplace(path);
        }
        if (!buffer.empty()) {
            file->write(buffer);
            buffer.clear();
        }
    };
    const auto write_out = [&](std::string_view bytes) {
        for (const auto& check : written_checks) {
            check->update(bytes);
        }
        buffer.append(bytes);
        // Bytes go to disk in batches of 256 KiB, and the last partial batch goes out in the flush
        // after the transfer.
        if (buffer.size() >= kWriteBufferSize) {
            flush();
        }
    };

    support::http::StreamHandlers handlers;
    handlers.on_headers = [](long status, const support::http::Fields&) { return status == 200; };
    if (options.stop != nullptr) {
        handlers.should_stop = [stop = options.stop] { return stop->load(); };
    }
    // Received checks see the raw chunks, while write_out passes the decoded bytes to the written
    // checks and the buffer.
    handlers.on_data = [&](std::string_view chunk) {
        if (!file) {
            file.emplace(path);
        }
        for (const auto& check : received_checks) {
            check->update(chunk);
        }
        if (decoder) {
            decoder->feed(chunk, write_out);
        } else {
            write_out(chunk);
        }
    };
    const support::http::Response response =
        session->stream_get(url, handlers, library_timeouts(), {{"user-agent", get_user_agent()}});
    // For an answer other than 200, the target is not replaced. The call throws StatusError when
    // require_ok is set, and otherwise returns false.
    if (response.status != 200) {
        if (options.require_ok) {
            throw support::http::StatusError(url, response.status);
        }
        return false;
    }
    if (decoder) {
        // The decoder's remaining bytes pass through write_out before the last flush, so the
        // checks and the file see all of them.
        decoder->finish(write_out);
    }
    flush();
    // The checks finish before the commit, so a size or digest failure throws and the pending file
    // never replaces the target.
    for (const auto& check : received_checks) {
        check->finish();
    }
    for (const auto& check : written_checks) {
        check->finish();
    }
    // A file without an expected digest is never checked again, so it must survive a crash.
    file->commit(!options.sha1.has_value());
    return true;
}

std::string get_sha1_hash(const fs::path& path) {
    return support::sha1_file(path);
}

// Unchanged means the same size and modification time as recorded. An error reading either one
// counts as changed.
bool FileCheck::unchanged(const fs::path& path) const {
    std::error_code error;
    const auto now_size = fs::file_size(path, error);
    if (error) {
        return false;
    }
    const auto now_modified = fs::last_write_time(path, error);
    return !error && now_size == size && now_modified == modified;
}

std::optional<FileCheck> check_file(const fs::path& path) {
    try {
        // The size and time are taken before hashing and compared afterwards. A file modified
        // while it was being hashed gives nullopt rather than a digest of mixed contents.
        FileCheck check{{}, fs::file_size(path), fs::last_write_time(path)};
        check.sha1 = get_sha1_hash(path);
        if (check.unchanged(path)) {
            return check;
        }
    } catch (const std::exception&) {
        // Gone or unreadable: whoever asked fetches it.
    }
    return std::nullopt;
}

// Pairs a digest the caller already knows with the file's current size and time. It gives nullopt
// if either one cannot be read.
std::optional<FileCheck> describe_file(const fs::path& path, std::string sha1) {
    std::error_code error;
    FileCheck check{std::move(sha1), fs::file_size(path, error), {}};
    if (!error) {
        check.modified = fs::last_write_time(path, error);
    }
    if (error) {
        return std::nullopt;
    }
    return check;
}

std::string read_library_version_file() {
    // The version text is read from rarurarez_idoredur_uri/version.txt beside the executable, with
    // blanks trimmed from both ends.
    const fs::path file =
        platform::executable_path().parent_path() / "rarurarez_idoredur_uri" / "version.txt";
    return std::string(trim(support::read_file(file)));
}

// The file is read outside the lock, so two first callers may both read it, and each stores the
// same text. Later calls return the cached value.
std::string get_user_agent() {
    {
        const std::lock_guard lock(g_user_agent_mutex);
        if (g_user_agent_cache) {
            return *g_user_agent_cache;
        }
    }
    std::string user_agent = "rarurarez-idoredur-uri/" + read_library_version_file();
    const std::lock_guard lock(g_user_agent_mutex);
    g_user_agent_cache = user_agent;
    return user_agent;
}

std::shared_ptr<const support::http::Response> get_requests_response_cache(const std::string& url) {
    // A hit younger than one hour is returned shared, without a request. The lock is not held
    // during the fetch. Only 200 answers are stored, stamped with the time after the fetch. Other
    // answers go back to the caller uncached.
    const auto now = cache_now();
    {
        const std::lock_guard lock(g_cache_mutex);
        const auto it = g_requests_response_cache.find(url);
        if (it != g_requests_response_cache.end() &&
            now - it->second.datetime < std::chrono::hours(1)) {
            return it->second.response;
        }
    }
    auto response = std::make_shared<const support::http::Response>(library_get(url));
    if (response->status == 200) {
        const auto stored_at = cache_now();
        const std::lock_guard lock(g_cache_mutex);
        g_requests_response_cache[url] = RequestsResponseCache{response, stored_at};
    }
    return response;
}

Json get_cached_json(const std::string& url) {
    return support::parse_json(get_requests_response_cache(url)->body,
                               support::http::address_for_text(url));
}

namespace test_hooks {

void set_response_cache_clock(std::function<std::chrono::system_clock::time_point()> clock) {
    const std::lock_guard lock(g_cache_mutex);
    g_cache_clock = std::move(clock);
}

void clear_requests_response_cache() {
    const std::lock_guard lock(g_cache_mutex);
    g_requests_response_cache.clear();
}

}  // namespace test_hooks

// ---- Rules, inheritance, library paths ------------------------------------------------------

bool parse_single_rule(const ClientJsonRule& rule, const MinecraftOptions& options) {
    // allow returns true when every condition holds and false when one fails, and disallow inverts
    // both results. For example, a disallow rule with os name osx gives false on Darwin and true
    // elsewhere. Any other action throws.
    const std::string action = rule.action();
    bool miss_value = false;
    if (action == "allow") {
        miss_value = false;
    } else if (action == "disallow") {
        miss_value = true;
    } else {
        throw InvalidValueError("Unknown rule action: " + action);
    }
    const Json& json = rule.json();
    // os and features members that are not objects are ignored. The OS facts are read only when an
    // os object is present.
    if (const auto os = json.find("os"); os != json.end() && os->is_object()) {
        const platform::OsFacts facts = platform::os_facts();
        for (const auto& [key, value] : os->items()) {
            if (!os_condition_holds(key, value, facts)) {
                return miss_value;
            }
        }
    }
    if (const auto features = json.find("features");
        features != json.end() && features->is_object()) {
        // Only the feature names are checked, and their values in the rule are ignored.
        for (const auto& [feature, ignored] : features->items()) {
            if (!feature_holds(feature, options.json())) {
                return miss_value;
            }
        }
    }
    return !miss_value;
}

bool parse_rule_list(const std::vector<ClientJsonRule>& rules, const MinecraftOptions& options) {
    // Every rule must give true, so an empty list gives true. The check stops at the first rule
    // that gives false.
    return std::all_of(rules.begin(), rules.end(), [&options](const ClientJsonRule& rule) {
        return parse_single_rule(rule, options);
    });
}

std::string _get_lib_name_without_version(const ClientJsonLibrary& lib) {
    const std::string name = required(lib.name(), "name");
    // The identity is the name without its last :part, so a.b:c:1.0 gives a.b:c. A name with no
    // colon gives an empty text, and all such names share that one identity.
    const auto last = name.rfind(':');
    return last == std::string::npos ? std::string() : name.substr(0, last);
}

namespace {

// An object's members by key: the table points into the object, so it holds while no member is
// added or removed.
std::map<std::string_view, Json*> members_by_key(Json& object) {
    std::map<std::string_view, Json*> members;
    for (auto& [key, value] : object.get_ref<Json::object_t&>()) {
        members.emplace(key, &value);
    }
    return members;
}

}  // namespace

ClientJson inherit_json(ClientJson original_data, const fs::path& path) {
    // The parent always comes from its local document, which must be an object with a libraries
    // array. A missing parent file throws from the reader.
    const std::string parent_id = required(original_data.inheritsFrom(), "inheritsFrom");
    Json parent = support::read_json_file(version_document_path(path, parent_id));
    if (!parent.is_object()) {
        throw WrongTypeError("inheritsFrom", "the parent document is not an object");
    }
    const Json& child = original_data.json();

    // Libraries: the child's, then each of the parent's whose identity no child library has.
    const std::vector<ClientJsonLibrary> child_libraries =
        original_data.libraries().value_or(std::vector<ClientJsonLibrary>());
    std::set<std::string> child_identities;
    for (const auto& lib : child_libraries) {
        child_identities.insert(_get_lib_name_without_version(lib));
    }
    const auto parent_libraries = parent.find("libraries");
    if (parent_libraries == parent.end() || parent_libraries->is_null()) {
        throw MissingKeyError("libraries");
    }
    if (!parent_libraries->is_array()) {
        throw WrongTypeError("libraries", "type must be array");
    }
    Json libraries = Json::array();
    // Child libraries come first, and a parent library whose identity a child library has is
    // dropped. For example, child a:b:2 and parent a:b:1 and a:c:1 give a:b:2, a:c:1.
    for (const auto& lib : child_libraries) {
        libraries.push_back(lib.json());
    }
    for (const auto& lib : *parent_libraries) {
        if (!child_identities.contains(_get_lib_name_without_version(ClientJsonLibrary(lib)))) {
            libraries.push_back(lib);
        }
    }
    *parent_libraries = std::move(libraries);

    // The parent's members are found through a table: a search of the ordered object for each
    // of the child's keys would cost the product of the two documents' sizes.
    const std::map<std::string_view, Json*> parent_members = members_by_key(parent);
    // Child members the parent lacks, held as pointers into the child, which outlives this
    // function's use of them.
    std::vector<const Json::object_t::value_type*> added;
    for (const auto& member : child.get_ref<const Json::object_t&>()) {
        const auto& [key, value] = member;
        // The libraries were already merged above.
        if (key == "libraries") {
            continue;
        }
        const auto found = parent_members.find(key);
        Json* const present = found == parent_members.end() ? nullptr : found->second;
        if (present == nullptr) {
            added.push_back(&member);
        } else if (value.is_array() && present->is_array()) {
            // For arrays, the child's items come first and then the parent's. For example, child
            // [x] and parent [y] give [x, y].
            Json merged = value;
            merged.insert(merged.end(), present->begin(), present->end());
            *present = std::move(merged);
        } else if (value.is_object() && present->is_object()) {
            // Lists inside maps: the parent's items first, then the child's.
            const std::map<std::string_view, Json*> targets = members_by_key(*present);
            // Only the array members of a child object are merged, appended after the parent's
            // items. Its other members are ignored. An array that the parent object lacks throws
            // MissingKeyError.
            for (const auto& [list_key, list] : value.items()) {
                if (!list.is_array()) {
                    continue;
                }
                const auto target = targets.find(list_key);
                if (target == targets.end()) {
                    throw MissingKeyError(list_key);
                }
                if (!target->second->is_array()) {
                    throw WrongTypeError(list_key, "type must be array");
                }
                target->second->insert(target->second->end(), list.begin(), list.end());
            }
        } else {
            *present = value;
        }
    }
    // Keys only the child has follow the parent's, in the child's order. None is in the parent,
    // so none is searched for; they are added last, as the table points into the parent.
    auto& parent_object =
        static_cast<Json::object_t::Container&>(parent.get_ref<Json::object_t&>());
    // Room first: the members' keys are const, so growing would copy every value.
    parent_object.reserve(parent_object.size() + added.size());
    for (const auto* member : added) {
        // Appended in the child's order after all the parent's members, so the members already
        // merged keep their positions.
        parent_object.emplace_back(member->first, member->second);
    }
    // The merged parent document is returned, carrying the child's overrides and the combined
    // libraries.
    return ClientJson(std::move(parent));
}

std::string get_library_path(const std::string& name, const fs::path& path) {
    std::string coordinate = name;
    std::string extension = "jar";
    // A single @ sets the extension. For example, "g.h:a:1.0:natives@zip" becomes
    // libraries/g/h/a/1.0/a-1.0-natives.zip. A second @ or fewer than three pieces throws.
    if (const auto at = name.find('@'); at != std::string::npos) {
        if (name.find('@', at + 1) != std::string::npos) {
            throw InvalidValueError("Invalid library name: " + name);
        }
        coordinate = name.substr(0, at);
        extension = name.substr(at + 1);
    }
    const std::vector<std::string> pieces = support::split(coordinate, ':');
    if (pieces.size() < 3) {
        throw InvalidValueError("Invalid library name: " + name);
    }
    const std::string& group = pieces[0];
    const std::string& artifact = pieces[1];
    const std::string& version = pieces[2];
    // Each piece becomes one path segment: a "/", "..", drive or absolute piece would lead the
    // path out of `libraries` (and a processor would write there).
    const auto require_segment = [&name](const std::string& segment) {
        if (!is_plain_name(segment)) {
            throw InvalidValueError("Invalid library name: " + name);
        }
    };

    fs::path file = path / "libraries";
    for (const std::string& part : support::split(group, '.')) {
        // Empty group parts, as from g..h, skip the check, and appending one adds no directory.
        if (!part.empty()) {
            require_segment(part);
        }
        file /= part;
    }
    std::string file_name = artifact + "-" + version;
    // Pieces after the version are each joined with "-", so a:b:1:x:y gives b-1-x-y.jar.
    for (std::size_t i = 3; i < pieces.size(); ++i) {
        file_name += "-" + pieces[i];
    }
    file_name += "." + extension;
    require_segment(artifact);
    require_segment(version);
    require_segment(file_name);
    return (file / artifact / version / file_name).string();
}

std::string get_os_version() {
    const platform::OsFacts facts = platform::os_facts();
    // Windows gives major.minor, such as 10.0, and macOS gives an empty text, which only patterns
    // that match an empty start accept. Other systems give their release text.
    if (facts.system == "Windows") {
        return std::to_string(facts.windows_major) + "." + std::to_string(facts.windows_minor);
    }
    if (facts.system == "Darwin") {
        return {};
    }
    return facts.release;
}

std::string get_classpath_separator() {
    // The separator is ";" on Windows and ":" elsewhere.
    return platform::os_facts().system == "Windows" ? ";" : ":";
}

ClientJson get_client_json(const std::string& version, const fs::path& minecraft_directory) {
    // An id that is no plain name cannot be installed; only the manifest may know it.
    if (is_plain_name(version)) {
        const fs::path document = version_document_path(minecraft_directory, version);
        std::error_code error;
        if (fs::is_regular_file(document, error)) {
            ClientJson data(support::read_json_file(document));
            if (data.json().is_object() && data.json().contains("inheritsFrom")) {
                return inherit_json(std::move(data), minecraft_directory);
            }
            return data;
        }
    }
    const VersionListManifestJson manifest(
        get_cached_json(service_settings().version_manifest_url()));
    for (const auto& entry : manifest.versions()) {
        // The first manifest entry whose id equals the version exactly is the one fetched.
        if (entry.id() == version) {
            return ClientJson(get_cached_json(entry.url()));
        }
    }
    throw VersionNotFound(version);
}

// ---- Maven metadata, jars, archives ---------------------------------------------------------

MavenMetadata parse_maven_metadata(const std::string& url) {
    // Held here: an answer other than 200 is not kept by the cache, so nothing else owns it.
    const auto response = get_requests_response_cache(url);
    const std::string& text = response->body;
    MavenMetadata metadata;
    std::size_t from = 0;
    // `from` is reset before each element kind, so release, latest and the versions are each
    // searched from the start. The versions loop moves past each match it finds.
    std::optional<std::string> release = find_element(text, "<release>", "</release>", from);
    if (!release) {
        throw Error("No release element in the Maven metadata at " +
                    support::http::address_for_text(url));
    }
    from = 0;
    std::optional<std::string> latest = find_element(text, "<latest>", "</latest>", from);
    if (!latest) {
        throw Error("No latest element in the Maven metadata at " +
                    support::http::address_for_text(url));
    }
    metadata.release = std::move(*release);
    metadata.latest = std::move(*latest);
    from = 0;
    while (auto version = find_element(text, "<version>", "</version>", from)) {
        metadata.versions.push_back(std::move(*version));
    }
    return metadata;
}

std::string get_jar_mainclass(const fs::path& path) {
    std::string manifest;
    {
        const support::ZipReader jar(path);
        // The archive is closed as soon as its manifest, at most 16 MiB, has been read.
        manifest = jar.read("META-INF/MANIFEST.MF", kMaxJarManifestSize);
    }
    if (!support::is_valid_utf8(manifest)) {
        throw InvalidValueError("The manifest of " + path.string() + " is not valid UTF-8");
    }
    std::optional<std::string> main_class;
    for (const std::string_view line : support::split_lines(manifest)) {
        const auto colon = line.find(':');
        // A line with no colon, or with more than one, is skipped. The last Main-Class line wins,
        // and its value loses one leading character, the blank after the colon.
        if (colon == std::string_view::npos ||
            line.find(':', colon + 1) != std::string_view::npos) {
            continue;
        }
        if (line.substr(0, colon) == "Main-Class") {
            const std::string_view value = line.substr(colon + 1);
            main_class = std::string(value.empty() ? value : value.substr(1));
        }
    }
    if (!main_class) {
        throw MissingKeyError("Main-Class");
    }
    return *main_class;
}

void extract_file_from_zip(const support::ZipReader& handler, const std::string& zip_path,
                           const fs::path& extract_path,
                           const std::optional<fs::path>& minecraft_directory) {
    if (minecraft_directory) {
        check_path_inside_minecraft_directory(*minecraft_directory, extract_path);
    }
    // Errors creating the folders are ignored, because a real failure shows when extract_to writes
    // the member.
    if (extract_path.has_parent_path()) {
        std::error_code ignored;
        fs::create_directories(extract_path.parent_path(), ignored);
    }
    // Streamed: a member can be of any size. Fails before the target is made when it is missing.
    handler.extract_to(zip_path, extract_path);
}

}  // namespace rarurarez_idoredur_uri
