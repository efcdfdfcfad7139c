#pragma once
// Single-file downloads on a background thread, reported through Qt signals, and the SHA-256
// file check shared with the launch pipeline.

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <QObject>
#include <QString>

#include "support/http.hpp"
#include "vardeen/deployment.hpp"

namespace vardeen {

// True when no digest is expected (none or empty), or when the file's SHA-256, as 64 lower-case
// hex digits, equals `expected_hash` exactly (case matters, nothing is trimmed). False when a
// digest is expected and nothing exists at the path. A path that exists but cannot be read (a
// folder, no permission) throws std::filesystem::filesystem_error.
bool verify_sha256(const std::filesystem::path& filepath,
                   const std::optional<std::string>& expected_hash);

// The downloaded body does not have the expected SHA-256.
class DigestMismatch : public std::runtime_error {
  public:
    DigestMismatch() : std::runtime_error("the download does not have the expected SHA-256") {}
};

// One transfer of `url` into `target` on the calling thread. The body streams into a temporary
// file beside the target (folders are created), fed to the size bound and the digest check on
// the way; the temporary file replaces the target only when the transfer is complete, the digest
// matches and `verifier` accepted it. Any failure leaves the target as it was and removes the
// temporary file.
struct DownloadTask {
    std::string url;
    std::filesystem::path target;
    // Lower-case hex; none or empty: no check.
    std::optional<std::string> sha256;
    // The most the body may bring. An announced length above it is refused before anything is
    // written; an announced length is the body's bound in its place (unless the body comes
    // compressed, when the announced length is not the size of what is written).
    std::uint64_t max_size = kDefaultMaxDownloadSize;
    support::http::Timeouts timeouts{std::chrono::seconds(15), std::chrono::seconds(15)};
    // Whole percents while the length is announced (each once, only when it grows; above 100
    // when the server sends more), else 100 once at the end.
    std::function<void(int)> on_percent;
    // Given the complete temporary file; throwing refuses it.
    std::function<void(const std::filesystem::path&)> verifier;
    // Asked while the transfer runs; true ends it with support::http::TransferStopped.
    std::function<bool()> should_stop;
    // Session options (CA bundle); no headers of the launcher's own are sent.
    support::http::SessionOptions session_options;
};

// Throws the HTTP client's errors (StatusError for 400 and above), support::SizeLimitExceeded,
// DigestMismatch, the verifier's and the file system's errors.
void download_to(const DownloadTask& task);

// The signals of one download, emitted from its thread and delivered queued to receivers that
// live on other threads.
class DownloaderSignals : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  Q_SIGNALS:
    // Whole percent of the running transfer (only when it grows).
    void progress(int percent);
    // A line for the user (not used by plain file downloads).
    void status(QString text);
    // Exactly once per run, as its last signal.
    void finished(bool ok, QString message);
};

// Downloads `url` to `target` on its own thread. The body goes into a temporary file beside the
// target, which replaces the target only when the transfer is complete and verified (digest,
// then the optional verifier); every failure leaves a file already at the target as it was.
//
//   FileDownloader download(url, folder / "mod.jar", std::nullopt);
//   QObject::connect(&download.signals, &DownloaderSignals::finished, context, ...);
//   download.start();
//
// finished(true, "Докачано!") on success; finished(false, text) otherwise, with
// "Помилка перевірки хешу SHA256" for a digest mismatch and the failure's own text for the rest.
// Destroying the downloader stops a running transfer and waits for its thread.
class FileDownloader {
  public:
    FileDownloader(QString url, std::filesystem::path target,
                   std::optional<QString> sha256 = std::nullopt);
    ~FileDownloader();
    FileDownloader(const FileDownloader&) = delete;
    FileDownloader& operator=(const FileDownloader&) = delete;

    // Created with the downloader, on the constructing thread.
    DownloaderSignals signals;

    // Starts the transfer on a new thread; ignored while one runs.
    void start();
    // Asks a running transfer to end (it reports finished(false, ...)) and waits for its thread.
    void stop();
    bool is_running() const;

    // Set before start(). The waits for a connection and for each piece of data (15 s each).
    void set_timeouts(support::http::Timeouts timeouts) { timeouts_ = timeouts; }
    // Set before start(). Called with the complete temporary file before it replaces the
    // target; throwing fails the download with the exception's text (e.g. an authenticity check).
    void set_verifier(std::function<void(const std::filesystem::path&)> verifier) {
        verifier_ = std::move(verifier);
    }
    // Set before start(). The bound of the body (DownloadTask::max_size); by default the
    // deployment's max_download_size.
    void set_max_size(std::uint64_t bytes) { max_size_ = bytes; }

    const QString& url() const { return url_; }
    const std::filesystem::path& target() const { return target_; }

  private:
    void run();
    void download();

    QString url_;
    std::filesystem::path target_;
    std::optional<QString> expected_hash_;
    support::http::Timeouts timeouts_{std::chrono::seconds(15), std::chrono::seconds(15)};
    std::function<void(const std::filesystem::path&)> verifier_;
    std::optional<std::uint64_t> max_size_;
    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace vardeen
