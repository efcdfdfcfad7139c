/*
 * Downloads a new launcher executable into a freshly created staged file, passing each chunk
 * through a size bound before writing it. It then checks the minimum size, the caller's verify
 * step and the stop flag before calling the replace step. The staged file is made only when the
 * server answers with a status below 400. Its destructor deletes it on every path except a
 * successful replace. Every std::exception inside the update is caught and turned into a failed
 * result carrying its message.
 */
#include "vardeen/self_update.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/os.hpp"
#include "platform/self_replace.hpp"
#include "support/random.hpp"
#include "support/stop_scope.hpp"
#include "vardeen/authenticity.hpp"
#include "vardeen/deployment.hpp"
#include "vardeen/logging.hpp"

namespace vardeen {

namespace fs = std::filesystem;

namespace {

// Thrown when the stop flag is found set; the outer handler catches it like any other failure.
class UpdateAborted : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Thrown by SizeBound; its message becomes the result's error text.
class UpdateRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A new file that only this run writes, removed again unless kept.
class StagedFile {
  public:
    explicit StagedFile(const fs::path& folder) {
        const std::string suffix =
            platform::os_facts().system == "Windows" ? std::string(".exe") : std::string();
        // Up to 16 random names are tried; only a name clash (EEXIST) retries, and any other open
        // error stops at once and throws below.
        for (int attempt = 0; attempt < 16; ++attempt) {
            path_ = folder / ("Vardeen_new-" + support::token_hex(8) + suffix);
            // O_EXCL makes the open fail rather than reuse an existing file, and mode 0600 leaves
            // it readable only by its owner.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd_ >= 0 || errno != EEXIST) {
                break;
            }
        }
        if (fd_ < 0) {
            throw std::system_error(errno, std::generic_category(),
                                    "cannot create " + path_.string());
        }
    }
    // Deletes the file unless keep() was called, ignoring removal errors.
    ~StagedFile() {
        close();
        if (!kept_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw std::system_error(errno, std::generic_category(),
                                        "cannot write " + path_.string());
            }
            // A short write leaves the rest of the view for the next pass.
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void finish() {
        // Flushes the data to disk before the file is handed on; close() clears fd_, so the
        // destructor does not close it twice.
        if (::fsync(fd_) != 0 || close() != 0) {
            throw std::system_error(errno, std::generic_category(),
                                    "cannot write " + path_.string());
        }
    }
    void keep() { kept_ = true; }
    const fs::path& path() const { return path_; }

  private:
    int close() {
        if (fd_ < 0) {
            return 0;
        }
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

    fs::path path_;
    int fd_ = -1;
    bool kept_ = false;
};

// Counts the body as it streams and refuses one that outgrows the bound.
class SizeBound {
  public:
    void feed(std::size_t n) {
        total_ += n;
        // The total grows before the check, and on_data feeds before it writes, so the chunk that
        // crosses 1,073,741,824 bytes throws without being written.
        if (total_ > k_max_update_size) {
            throw UpdateRefused("the download is larger than " + std::to_string(k_max_update_size) +
                                " bytes");
        }
    }
    std::uint64_t total() const { return total_; }

  private:
    std::uint64_t total_ = 0;
};

}  // namespace

SelfUpdateResult download_and_replace(const SelfUpdateOptions& options) {
    const auto& log = logging::updater_log();
    if (options.url.empty()) {
        log.error("downloadUrl відсутній в конфігурації сервера.");
        return {false, "downloadUrl відсутній в конфігурації сервера."};
    }
    // Every request of the update (the signature's too) ends at once when the caller stops.
    const auto stopped = [&options] { return options.stop != nullptr && options.stop->load(); };
    const support::StopScope scope(stopped);
    try {
        support::http::Session session(options.session);
        std::optional<StagedFile> staged;
        SizeBound size;
        support::http::StreamHandlers handlers;
        // The staged file is made only once the answer is accepted.
        handlers.on_headers = [&](long status, const support::http::Fields&) {
            // Returning false for an error status leaves staged empty, so no file is made for an
            // error page.
            if (status >= 400) {
                return false;
            }
            staged.emplace(options.staging_folder);
            return true;
        };
        handlers.on_data = [&](std::string_view chunk) {
            size.feed(chunk.size());
            staged->write(chunk);
        };
        const auto response = session.stream_get(options.url, handlers, options.timeouts);
        support::http::raise_for_status(response);
        // Without an accepted header callback no file exists, so the dereferences below need this
        // check.
        if (!staged) {
            throw std::runtime_error("the download gave no file");
        }
        staged->finish();
        // Checked after finish: a 400,000-byte body is below 500,000, so it is refused and its
        // file removed on return.
        if (size.total() < k_min_update_size) {
            log.error("Завантажений файл надто малий — скасування оновлення.");
            return {false, "Завантажений файл надто малий — скасування оновлення."};
        }
        if (options.verify) {
            try {
                options.verify(session, options.url, staged->path());
            } catch (const std::exception& error) {
                // A verify failure while the stop flag is set is reported as a cancellation, not
                // as a signature error.
                if (stopped()) {
                    throw UpdateAborted("the update was cancelled");
                }
                const std::string text =
                    std::string("Оновлення не пройшло перевірку підпису: ") + error.what();
                log.error(text);
                return {false, text};
            }
        }
        if (stopped()) {
            throw UpdateAborted("the update was cancelled");
        }
        if (!options.replace) {
            // The outer handler catches this too, so the caller gets an error result rather than a
            // throw.
            throw std::logic_error("no replacement step is configured");
        }
        options.replace(staged->path(), options.target);
        // Kept only after replace returned; if replace throws, the destructor still deletes the
        // staged file.
        staged->keep();
        return {true, {}};
    } catch (const std::exception& error) {
        // The staged file's destructor has already run by the time this handler is reached.
        log.error(std::string("Update failed: ") + error.what());
        return {false, error.what()};
    }
}

SelfUpdateOptions launcher_update_options(std::string url) {
    SelfUpdateOptions options;
    options.url = std::move(url);
    options.target = platform::executable_path();
    options.session = deployment().session_options();
    options.verify = [](support::http::Session& session, const std::string& address,
                        const fs::path& file) { verify_authenticity(session, address, file); };
    // Read once and captured, so replace uses the id of the process that built these options.
    const long long pid = platform::current_process_id();
    options.replace = [pid](const fs::path& staged, const fs::path& target) {
        platform::start_self_replacement(staged, target, pid);
    };
    return options;
}

}  // namespace vardeen
