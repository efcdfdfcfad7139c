#include "vardeen/game_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/text.hpp"

namespace vardeen {

void Redactor::add(std::string secret) {
    if (!secret.empty()) {
        secrets_.push_back(std::move(secret));
    }
}

std::string Redactor::apply(std::string text) const {
    for (const std::string& secret : secrets_) {
        support::replace_all(text, secret, "***");
    }
    return text;
}

GameLog::GameLog(const std::filesystem::path& path, Redactor redactor,
                 std::function<void(const std::string&)> diagnostic)
    : redactor_(std::move(redactor)), diagnostic_(std::move(diagnostic)) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        fail(path.string() + ": " + std::strerror(errno));
    }
}

GameLog::~GameLog() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void GameLog::feed(std::string_view bytes) {
    for (const char c : bytes) {
        if (after_cr_) {
            after_cr_ = false;
            if (c == '\n') {
                continue;  // the LF of a CR LF
            }
        }
        if (c == '\n' || c == '\r') {
            write_line(pending_, true);
            pending_.clear();
            after_cr_ = c == '\r';
        } else {
            pending_ += c;
        }
    }
}

void GameLog::close() {
    if (!pending_.empty()) {
        write_line(pending_, false);
        pending_.clear();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void GameLog::write_line(std::string_view line, bool with_end) {
    if (fd_ < 0) {
        return;
    }
    std::string text = redactor_.apply(support::to_valid_utf8(line));
    if (with_end) {
        text += "\r\n";
    }
    // Unbuffered: each line is in the file as soon as it is written.
    std::string_view left = text;
    while (!left.empty()) {
        const ssize_t written = ::write(fd_, left.data(), left.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            fail(std::strerror(errno));
            return;
        }
        left.remove_prefix(static_cast<std::size_t>(written));
    }
}

void GameLog::fail(const std::string& reason) {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (diagnostic_) {
        diagnostic_("Log capture error: " + redactor_.apply(reason));
    }
}

}  // namespace vardeen
