/*
 * Downloads one URL into a file and reports the outcome, and separately checks a file on disk
 * against an expected SHA-256. FileDownloader::start runs run() on a new thread; run() calls
 * download(), which copies the downloader's settings and the deployment's defaults into a
 * DownloadTask and hands it to download_to. download_to streams the HTTP body through handlers
 * that bound its size, write it to a pending file, hash it and meter percents, then checks the
 * digest and the verifier before committing. The threads share only the atomics stop_requested_
 * and running_. run() turns each failure into the text of the single finished signal.
 */
#include "vardeen/downloader.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "support/digest.hpp"
#include "support/files.hpp"
#include "support/http.hpp"
#include "support/stream_check.hpp"
#include "support/text.hpp"
#include "vardeen/deployment.hpp"

namespace vardeen {
namespace {

namespace fs = std::filesystem;

// Percents are computed per piece of this size, whatever size the client hands over.
constexpr std::size_t k_piece = 8192;

const QString k_done = QStringLiteral("Докачано!");
const QString k_hash_mismatch = QStringLiteral("Помилка перевірки хешу SHA256");
const QString k_stopped = QStringLiteral("Завантаження зупинено");

// The whole string must be decimal digits that fit in 64 bits: "1024" gives 1024, while "", "12 ",
// "+5", "-1" and values above 2^64-1 all throw.
std::uint64_t parse_length(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        throw std::runtime_error("invalid Content-Length header: \"" + text + "\"");
    }
    return value;
}

// The bound of a body: the announced length when it is the size of what is written (the body
// is not `encoded`: a compressed body is announced by its compressed size), else `max_size`. An
// announced length above `max_size` is refused at once.
support::SizeLimit body_bound(const DownloadTask& task, std::optional<std::uint64_t> announced,
                              bool encoded) {
    const std::string subject = "The download from " + support::http::address_for_text(task.url);
    support::SizeLimit bound(task.max_size, subject);
    if (!announced) {
        return bound;
    }
    // This runs even for an encoded body, so an announced length above max_size is refused before
    // any byte is written.
    bound.expect(*announced);
    // Example: with max_size at 100 MB and an announced length of 5 MB, a plain body is bounded at
    // 5 MB, so any byte past the announcement fails; an encoded body keeps the 100 MB bound,
    // because what is written may be larger than the compressed size.
    return encoded ? bound : support::SizeLimit(*announced, subject);
}

// Emits whole percents of a body of announced length, each once and only when it grows.
class PercentMeter {
  public:
    // With no total, add() emits nothing. emit_ is held by reference, so the function passed in
    // must outlive the meter; in download_to it is task.on_percent, which does.
    PercentMeter(std::optional<std::uint64_t> total, const std::function<void(int)>& emit)
        : total_(total), emit_(emit) {}

    void add(std::size_t bytes) {
        if (!total_) {
            return;
        }
        // A large chunk is metered in k_piece steps. With a total of 16384 and one 16384-byte
        // chunk, this emits 50 and then 100 instead of only 100.
        for (std::size_t done = 0; done < bytes; done += k_piece) {
            received_ += std::min(k_piece, bytes - done);
            // This is checked only after bytes arrive (the loop does not run for an empty chunk).
            // It also keeps the division below from dividing by zero.
            if (*total_ == 0) {
                throw std::runtime_error("the server announced an empty body but sent data");
            }
            // The percent is truncated: 8191 of 16384 gives 49. It goes above 100 when more bytes
            // arrive than were announced.
            const auto percent = static_cast<int>(100.0 * static_cast<double>(received_) /
                                                  static_cast<double>(*total_));
            // last_ starts at -1, so the first piece is reported even when it rounds down to 0
            // (8192 of 1,000,000 bytes).
            if (percent > last_) {
                last_ = percent;
                if (emit_) {
                    emit_(percent);
                }
            }
        }
    }

  private:
    std::optional<std::uint64_t> total_;
    const std::function<void(int)>& emit_;
    std::uint64_t received_ = 0;
    int last_ = -1;
};

}  // namespace

// The existence check uses an error_code, so a path that cannot be examined counts as missing and
// gives false. The digest is compared as an exact string.
bool verify_sha256(const fs::path& filepath, const std::optional<std::string>& expected_hash) {
    if (!expected_hash || expected_hash->empty()) {
        return true;
    }
    std::error_code error;
    if (!fs::exists(filepath, error)) {
        return false;
    }
    return support::sha256_file(filepath) == *expected_hash;
}

FileDownloader::FileDownloader(QString url, fs::path target, std::optional<QString> sha256)
    : url_(std::move(url)), target_(std::move(target)), expected_hash_(std::move(sha256)) {}

// The destructor joins the thread, because the worker's lambdas capture this and must not outlive
// the object.
FileDownloader::~FileDownloader() {
    stop();
}

void FileDownloader::start() {
    // Setting the flag before the thread exists makes a second start() a no-op until run() clears
    // the flag.
    if (running_.exchange(true)) {
        return;
    }
    // A previous run may have finished but still be joinable. Assigning a new thread over a
    // joinable one would call std::terminate.
    if (thread_.joinable()) {
        thread_.join();
    }
    // The flag is cleared only after the old thread is joined, so a stop left over from the last
    // run cannot end the new one.
    stop_requested_ = false;
    thread_ = std::thread([this] { run(); });
}

void FileDownloader::stop() {
    // The worker reads this flag through task.should_stop in each data callback and in the
    // client's own stop check. Joining a thread that has already ended is harmless, so calling
    // stop() when idle is fine.
    stop_requested_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool FileDownloader::is_running() const {
    return running_;
}

void FileDownloader::run() {
    QString message = k_done;
    bool ok = true;
    try {
        download();
    } catch (const DigestMismatch&) {
        ok = false;
        message = k_hash_mismatch;
    } catch (const support::http::TransferStopped&) {
        ok = false;
        message = k_stopped;
    } catch (const std::exception& error) {
        ok = false;
        message = QString::fromUtf8(error.what());
    }
    // running_ is cleared before the signal, so is_running() is already false when finished is
    // handled.
    running_ = false;
    Q_EMIT signals.finished(ok, message);
}

void FileDownloader::download() {
    // The task is built on the worker thread; the QStrings become std::strings through
    // toStdString.
    DownloadTask task;
    task.url = url_.toStdString();
    task.target = target_;
    if (expected_hash_) {
        task.sha256 = expected_hash_->toStdString();
    }
    task.timeouts = timeouts_;
    task.on_percent = [this](int percent) { Q_EMIT signals.progress(percent); };
    task.verifier = verifier_;
    // A size set with set_max_size wins; otherwise the deployment's limit applies.
    task.max_size = max_size_.value_or(deployment().max_download_size);
    task.should_stop = [this] { return stop_requested_.load(); };
    task.session_options = deployment().session_options();
    download_to(task);
}

void download_to(const DownloadTask& task) {
    if (task.target.has_parent_path()) {
        fs::create_directories(task.target.parent_path());
    }
    // Opened only once the answer is known to carry the file.
    std::optional<support::PendingFile> pending;
    // on_data dereferences these three and pending without checking them, so they must already
    // have been set by an accepted on_headers.
    std::optional<PercentMeter> meter;
    std::optional<support::SizeLimit> bound;
    support::Sha256 digest;
    bool announced = false;

    support::http::StreamHandlers handlers;
    handlers.on_headers = [&](long status, const support::http::Fields& headers) {
        // Refusing an error status opens no file. raise_for_status below then throws for it.
        if (status >= 400) {
            return false;
        }
        std::optional<std::uint64_t> total;
        bool encoded = false;
        // Header names match in any case. A repeated Content-Length keeps the last value, and any
        // encoding other than identity counts as encoded.
        for (const auto& [name, value] : headers) {
            if (support::iequals_ascii(name, "content-length")) {
                total = parse_length(value);
            } else if (support::iequals_ascii(name, "content-encoding") &&
                       !support::iequals_ascii(value, "identity")) {
                encoded = true;
            }
        }
        announced = total.has_value();
        bound.emplace(body_bound(task, total, encoded));
        pending.emplace(task.target);
        meter.emplace(total, task.on_percent);
        return true;
    };
    handlers.on_data = [&](std::string_view chunk) {
        // The stop check comes before the chunk is bounded or written, so nothing of a chunk that
        // arrives after stop reaches the file.
        if (task.should_stop && task.should_stop()) {
            throw support::http::TransferStopped();
        }
        // The bound is updated first, so a chunk that overruns it throws before it is written or
        // hashed.
        bound->update(chunk);
        pending->write(chunk);
        digest.update(chunk);
        meter->add(chunk.size());
    };
    handlers.should_stop = task.should_stop;

    support::http::Session session(task.session_options);
    const auto response = session.stream_get(task.url, handlers, task.timeouts);
    support::http::raise_for_status(response);
    // If pending is empty here, no answer's headers were ever accepted.
    if (!pending) {
        throw std::runtime_error("the server sent no file for " +
                                 support::http::address_for_text(task.url));
    }
    // Without a length the meter emitted nothing, so completion is reported as a single 100.
    if (!announced && task.on_percent) {
        task.on_percent(100);
    }
    // The comparison is exact, so the expected digest must be in the same lower-case hex as
    // hex_digest.
    if (task.sha256 && !task.sha256->empty() && digest.hex_digest() != *task.sha256) {
        throw DigestMismatch();
    }
    // The verifier sees the complete temporary file while the target is still untouched; a throw
    // propagates and nothing is committed.
    if (task.verifier) {
        task.verifier(pending->temporary_path());
    }
    // Only after every check passes does the temporary file replace the target.
    pending->commit(false);
}

}  // namespace vardeen
