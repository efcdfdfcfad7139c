/*
 * Tests FileDownloader against a loopback HTTP server. Each download runs on its own thread and
 * reports progress and a single finished signal through DownloaderSignals, which Recorder collects
 * under a mutex. Tests follow the same order: construct the download, attach a Recorder, start,
 * wait for finished, then stop. The Servers fixture serves one body in several forms: with a
 * length, chunked, compressed, empty, endless, cut short and stalled. Across these cases the tests
 * require that the target is replaced only by a complete, verified body and that no other file is
 * left beside it.
 */
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/http_server.hpp"
#include "support/digest.hpp"
#include "test_paths.hpp"
#include "vardeen/downloader.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using vardeen::DownloaderSignals;
using vardeen::FileDownloader;

// Everything one download reported, collected on its own thread.
class Recorder {
  public:
    // Qt::DirectConnection runs each lambda on the emitting thread, which is the download thread,
    // so both lock mutex_. The lambdas capture `this`, so the Recorder must outlive stop().
    explicit Recorder(DownloaderSignals& signals) {
        QObject::connect(
            &signals, &DownloaderSignals::progress, &signals,
            [this](int percent) {
                const std::lock_guard lock(mutex_);
                progress_.push_back(percent);
            },
            Qt::DirectConnection);
        QObject::connect(
            &signals, &DownloaderSignals::finished, &signals,
            [this](bool ok, const QString& message) {
                const std::lock_guard lock(mutex_);
                finished_.emplace_back(ok, message.toStdString());
                // Wakes wait(), whose predicate is re-checked under the same mutex.
                done_.notify_all();
            },
            Qt::DirectConnection);
    }

    // Waits up to 60 s for the first finished signal. ASSERT_TRUE in a void helper only returns
    // from the helper, so the calling test goes on and fails on its own checks.
    void wait() {
        std::unique_lock lock(mutex_);
        ASSERT_TRUE(
            done_.wait_for(lock, std::chrono::seconds(60), [&] { return !finished_.empty(); }));
    }
    // Returns copies taken under the lock, so callers never read the vectors while the download
    // thread appends.
    std::vector<int> progress() const {
        const std::lock_guard lock(mutex_);
        return progress_;
    }
    std::vector<std::pair<bool, std::string>> finished() const {
        const std::lock_guard lock(mutex_);
        return finished_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::vector<int> progress_;
    std::vector<std::pair<bool, std::string>> finished_;
};

// Runs `download` to its end; what it finished with.
std::vector<std::pair<bool, std::string>> run_to_end(FileDownloader& download) {
    Recorder recorder(download.signals);
    download.start();
    recorder.wait();
    download.stop();
    return recorder.finished();
}

// Cycles through 'a' to 'w', a period of 23. 23 does not divide 8192, so a chunk written at the
// wrong offset changes the bytes read back.
std::string bytes_of(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        body[i] = static_cast<char>('a' + i % 23);
    }
    return body;
}

// Serves the same body in each way a real server may, and breaks in the ways they break.
class Servers : public testing::Test {
  protected:
    void SetUp() override {
        // set_content sends a Content-Length of body_.size(), 20000 bytes by default, so the
        // client knows the total size and can report percentages.
        server_.get("/sized", [this](const auto&, auto& res) {
            res.set_content(body_, "application/octet-stream");
        });
        // Chunked, with no length, so progress can only be reported at the end. The provider
        // writes the whole body at offset 0, and any later call only ends the stream.
        server_.get("/unsized", [this](const auto&, auto& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](size_t offset, httplib::DataSink& sink) {
                                                 if (offset == 0) {
                                                     sink.write(body_.data(), body_.size());
                                                 }
                                                 sink.done();
                                                 return true;
                                             });
        });
        // Compressed on the way, since the client accepts it.
        server_.get("/text",
                    [this](const auto&, auto& res) { res.set_content(body_, "text/plain"); });
        // Used only with a maximum size, where the download must be refused.
        server_.get("/endless", fakes::endless_body(server_));
        server_.get("/empty", [](const auto&, auto& res) {
            res.set_content("", "application/octet-stream");
        });
        // Announces the full size but writes half of it (10000 of 20000 bytes), then returns false
        // so the connection ends short.
        server_.get("/drop", [this](const auto&, auto& res) {
            res.set_content_provider(body_.size(), "application/octet-stream",
                                     [this](size_t, size_t, httplib::DataSink& sink) {
                                         sink.write(body_.data(), body_.size() / 2);
                                         return false;
                                     });
        });
        // Writes 10 bytes, then blocks until the server stops or 30 s pass. The transfer hangs
        // mid-body until the client's stop() ends it.
        server_.get("/stall", [this](const auto&, auto& res) {
            res.set_content_provider(body_.size(), "application/octet-stream",
                                     [this](size_t, size_t, httplib::DataSink& sink) {
                                         sink.write(body_.data(), 10);
                                         server_.wait_for_stop(std::chrono::seconds(30));
                                         return false;
                                     });
        });
    }

    // Routes read body_ when a request arrives, so a test that reassigns it (to 1,000,000 bytes,
    // for example) changes what is served.
    std::string body_ = bytes_of(20000);
    fakes::HttpServer server_;
    TempDir dir_;
};

// Compares the file's digest against a lowercase hex string. No expected digest, or an empty one,
// passes even for a missing file. A missing file with a real digest fails. Any difference in case,
// a trailing newline or a leading space fails. The content is 24576 bytes.
TEST(VerifySha256, AnswersByTheExactLowerCaseDigest) {
    const TempDir dir;
    const fs::path file = dir / "file.bin";
    const std::string content = bytes_of(3 * 8192);
    test_support::write_text(file, content);
    const std::string digest = support::sha256_hex(content);
    std::string upper = digest;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const struct {
        fs::path path;
        std::optional<std::string> expected;
        bool result;
    } rows[] = {
        {file, std::nullopt, true},   {file, "", true},
        {dir / "missing", "", true},  {dir / "missing", digest, false},
        {file, digest, true},         {file, upper, false},
        {file, digest + "\n", false}, {file, " " + digest, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(vardeen::verify_sha256(row.path, row.expected), row.result)
            << row.path << " " << row.expected.value_or("<none>");
    }
    test_support::write_text(dir / "empty", "");
    EXPECT_TRUE(vardeen::verify_sha256(dir / "empty", support::sha256_hex("")));
    // A folder exists but cannot be read: an error, not false.
    EXPECT_THROW(vardeen::verify_sha256(dir.path(), digest), fs::filesystem_error);
}

// Percent is truncated, not rounded: 8192/20000 is 40.96 → 40, 16384/20000 is 81.92 → 81, and
// 20000/20000 → 100. The chunked route has no total, so only 100 is reported, and the empty body
// reports nothing but still succeeds.
TEST_F(Servers, SuccessfulDownloadsReportTheirProgress) {
    const std::string digest = support::sha256_hex(body_);
    const struct {
        const char* path;
        std::optional<QString> sha256;
        std::string content;
        std::vector<int> progress;
    } rows[] = {
        // 20000 bytes in pieces of 8192: 40, 81, 100.
        {"/sized", std::nullopt, body_, {40, 81, 100}},
        {"/sized", QString::fromStdString(digest), body_, {40, 81, 100}},
        {"/unsized", std::nullopt, body_, {100}},
        {"/empty", std::nullopt, "", {}},
    };
    for (const auto& row : rows) {
        const fs::path target = dir_ / "sub" / "file.bin";
        // An older file already sits at the target, so each row checks that a successful download
        // replaces it.
        test_support::write_text(dir_ / "sub" / "file.bin", "an older file");
        FileDownloader download(QString::fromStdString(server_.url(row.path)), target, row.sha256);
        Recorder recorder(download.signals);
        download.start();
        recorder.wait();
        download.stop();
        EXPECT_EQ(recorder.finished(),
                  (std::vector<std::pair<bool, std::string>>{{true, "Докачано!"}}))
            << row.path;
        EXPECT_EQ(recorder.progress(), row.progress) << row.path;
        EXPECT_EQ(test_support::read_text(target), row.content) << row.path;
        // Nothing is left beside the target.
        EXPECT_EQ(
            std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
            1)
            << row.path;
    }
}

// Each row checks a different failure: a 404, a body cut short, a wrong digest, and an uppercase
// form of the right digest, which fails because the comparison is case-sensitive. When no message
// is given, the transport's own text just has to be non-empty.
TEST_F(Servers, EveryFailureKeepsTheFileAtTheTarget) {
    std::string upper = support::sha256_hex(body_);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const struct {
        const char* path;
        std::optional<QString> sha256;
        std::optional<std::string> message;  // none: the transport's own text
    } rows[] = {
        {"/missing", std::nullopt, std::nullopt},
        {"/drop", std::nullopt, std::nullopt},
        {"/sized", QString(64, QChar('0')), "Помилка перевірки хешу SHA256"},
        {"/sized", QString::fromStdString(upper), "Помилка перевірки хешу SHA256"},
    };
    for (const auto& row : rows) {
        const fs::path target = dir_ / "file.bin";
        test_support::write_text(target, "the good file");
        FileDownloader download(QString::fromStdString(server_.url(row.path)), target, row.sha256);
        const auto finished = run_to_end(download);
        ASSERT_EQ(finished.size(), 1u) << row.path;
        EXPECT_FALSE(finished[0].first) << row.path;
        if (row.message) {
            EXPECT_EQ(finished[0].second, *row.message) << row.path;
        } else {
            EXPECT_FALSE(finished[0].second.empty()) << row.path;
        }
        EXPECT_EQ(test_support::read_text(target), "the good file") << row.path;
        // The count of one means that the file already there is kept and nothing temporary
        // remains.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1)
            << row.path;
    }
    // 404 does not create a missing target.
    FileDownloader download(QString::fromStdString(server_.url("/missing")), dir_ / "new.bin");
    Recorder recorder(download.signals);
    download.start();
    recorder.wait();
    download.stop();
    EXPECT_FALSE(fs::exists(dir_ / "new.bin"));
}

TEST_F(Servers, StopEndsAStalledTransferAndKeepsTheTarget) {
    const fs::path target = dir_ / "file.bin";
    test_support::write_text(target, "the good file");
    FileDownloader download(QString::fromStdString(server_.url("/stall")), target);
    Recorder recorder(download.signals);
    download.start();
    // Polls until the server has received the request, so stop() lands while /stall is blocked
    // mid-body.
    while (server_.request_count() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // No wait() is called. stop() alone must end the transfer and have emitted exactly one failing
    // finished by the time it returns.
    download.stop();
    EXPECT_FALSE(download.is_running());
    const auto finished = recorder.finished();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_FALSE(finished[0].first);
    EXPECT_EQ(test_support::read_text(target), "the good file");
}

TEST_F(Servers, AVerifierRefusalKeepsTheTarget) {
    const fs::path target = dir_ / "file.bin";
    test_support::write_text(target, "the good file");
    FileDownloader download(QString::fromStdString(server_.url("/sized")), target);
    std::string seen;
    // The verifier must see the complete downloaded body before the target is touched. The
    // exception it throws becomes the finished message and keeps the old file.
    download.set_verifier([&](const fs::path& complete) {
        seen = test_support::read_text(complete);
        throw std::runtime_error("not signed");
    });
    Recorder recorder(download.signals);
    download.start();
    recorder.wait();
    download.stop();
    EXPECT_EQ(seen, body_);
    EXPECT_EQ(recorder.finished(),
              (std::vector<std::pair<bool, std::string>>{{false, "not signed"}}));
    EXPECT_EQ(test_support::read_text(target), "the good file");
}

// No body may bring more than its bound: the announced length, else the set maximum. /sized
// announces 20000 bytes: above a maximum of 16384 it is refused before any byte is written; /text
// comes compressed, announced by its smaller compressed size.
TEST_F(Servers, BodiesPastTheirBoundAreRefused) {
    // A maximum equal to the announced 20000 is accepted, so the bound is inclusive. The
    // "?token=secret" row checks that the failure message does not echo the query string.
    const struct {
        const char* path;
        std::uint64_t max_size;
        bool ok;
    } rows[] = {
        {"/endless", 16384, false}, {"/endless?token=secret", 16384, false},
        {"/sized", 16384, false},   {"/unsized", 16384, false},
        {"/sized", 20000, true},    {"/unsized", 20000, true},
        {"/text", 20000, true},
    };
    for (const auto& row : rows) {
        const fs::path target = dir_ / "file.bin";
        test_support::write_text(target, "the good file");
        FileDownloader download(QString::fromStdString(server_.url(row.path)), target);
        // Set before start so that it applies to this transfer.
        download.set_max_size(row.max_size);
        const auto finished = run_to_end(download);
        ASSERT_EQ(finished.size(), 1u) << row.path;
        EXPECT_EQ(finished[0].first, row.ok) << row.path << " " << finished[0].second;
        EXPECT_EQ(test_support::read_text(target), row.ok ? body_ : "the good file") << row.path;
        if (!row.ok) {
            // The refusal message must name the bound, for example "larger than 16384".
            EXPECT_NE(finished[0].second.find("larger than " + std::to_string(row.max_size)),
                      std::string::npos)
                << finished[0].second;
            EXPECT_EQ(finished[0].second.find("secret"), std::string::npos) << finished[0].second;
        }
        // No temporary file is left beside the target.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1)
            << row.path;
    }
}

TEST_F(Servers, ALargeFileStartsAtZeroPercent) {
    // Reassigned before start, so /sized serves 1,000,000 bytes in many pieces.
    body_ = bytes_of(1'000'000);
    FileDownloader download(QString::fromStdString(server_.url("/sized")), dir_ / "big.bin");
    Recorder recorder(download.signals);
    download.start();
    recorder.wait();
    download.stop();
    const auto progress = recorder.progress();
    ASSERT_FALSE(progress.empty());
    // The first piece is 8192/1,000,000 of the body, 0.8%, which truncates to 0. That is why a
    // report of 0 is expected first.
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The list is sorted and has no equal neighbours, so each reported percent is strictly higher
    // than the one before: repeated values are not re-sent.
    EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end());
}

}  // namespace
