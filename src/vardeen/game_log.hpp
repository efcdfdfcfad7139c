#pragma once
// game.log: the running game's output, line by line, and the secrets kept out of it.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vardeen {

// Replaces the secrets it holds (session tokens) by "***" where they stand as tokens of their
// own (a whole word, argument or value: no letter, digit or "_" goes on before or after them,
// nor a "." or "-" that joins another word), so a short token or one that equals a nickname
// leaves the words that contain it alone. A secret of 16 bytes or more is masked wherever it
// appears.
class Redactor {
  public:
    void add(std::string secret);
    std::string apply(std::string text) const;

  private:
    std::vector<std::string> secrets_;
};

// Opens `path` emptied and writes each complete line fed to it as soon as it is complete: line
// ends (LF, CR LF, CR) written as CR LF, bytes that are not UTF-8 as U+FFFD, secrets redacted.
// When the file cannot be opened or written, `diagnostic` gets "Log capture error: " + the
// reason once and the rest is discarded (the caller keeps reading the game's output).
class GameLog {
  public:
    GameLog(const std::filesystem::path& path, Redactor redactor,
            std::function<void(const std::string&)> diagnostic);
    ~GameLog();
    GameLog(const GameLog&) = delete;
    GameLog& operator=(const GameLog&) = delete;

    void feed(std::string_view bytes);
    // Writes a last line that has no line end (as it is) and closes the file.
    void close();

  private:
    void write_line(std::string_view line, bool with_end);
    void fail(const std::string& reason);

    Redactor redactor_;
    std::function<void(const std::string&)> diagnostic_;
    int fd_ = -1;
    std::string pending_;
    bool after_cr_ = false;
};

}  // namespace vardeen
