#include "vardeen/game_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "support/text.hpp"

namespace vardeen {

void Redactor::add(std::string secret) {
    if (!secret.empty()) {
        secrets_.push_back(std::move(secret));
    }
}

namespace {

// A secret at least this long cannot be a piece of ordinary text: masked wherever it appears.
constexpr std::size_t kAlwaysMaskedLength = 16;

// Bytes of a word: ASCII letters and digits, "_" and every byte of a non-ASCII character.
bool word_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || std::isalnum(byte) != 0 || c == '_';
}

// "." and "-" join words ("1.21.1", "fabric-loader"), so a word never ends at them.
bool joins(char c) {
    return c == '.' || c == '-';
}

// The occurrence [at, at + size) is a token of its own: no word goes on before or after it.
bool stands_alone(std::string_view text, std::size_t at, std::size_t size) {
    const std::string_view found = text.substr(at, size);
    if (word_byte(found.front()) && at > 0) {
        const char before = text[at - 1];
        if (word_byte(before) || (joins(before) && at > 1 && word_byte(text[at - 2]))) {
            return false;
        }
    }
    const std::size_t end = at + size;
    if (word_byte(found.back()) && end < text.size()) {
        const char after = text[end];
        if (word_byte(after) ||
            (joins(after) && end + 1 < text.size() && word_byte(text[end + 1]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string Redactor::apply(std::string text) const {
    for (const std::string& secret : secrets_) {
        const bool anywhere = secret.size() >= kAlwaysMaskedLength;
        std::string out;
        std::size_t from = 0;
        for (std::size_t at; (at = text.find(secret, from)) != std::string::npos;) {
            if (anywhere || stands_alone(text, at, secret.size())) {
                out.append(text, from, at - from);
                out += "***";
                from = at + secret.size();
            } else {
                out.append(text, from, at + 1 - from);
                from = at + 1;
            }
        }
        out.append(text, from);
        text = std::move(out);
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
