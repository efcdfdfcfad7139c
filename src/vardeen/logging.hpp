#pragma once
// The launcher's logging: records at WARNING and above go to standard error as
// "LEVEL: message"; lower records are dropped. One set-up for the whole process.

#include <functional>
#include <string>
#include <string_view>

namespace vardeen::logging {

enum class Level { debug, info, warning, error, critical };

// "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL".
std::string_view level_name(Level level);

// Where formatted lines go (standard error by default); returns the previous sink. Tests
// capture records with it.
using Sink = std::function<void(std::string_view line)>;
Sink set_sink(Sink sink);

// Writes "LEVEL: message" (and "\n" + detail when detail is non-empty) when level >= WARNING.
void write(Level level, std::string_view message, std::string_view detail = {});

// A named logger; the name is not part of the line.
class Logger {
  public:
    explicit Logger(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    void warning(std::string_view message) const { write(Level::warning, message); }
    void error(std::string_view message, std::string_view detail = {}) const {
        write(Level::error, message, detail);
    }

  private:
    std::string name_;
};

// The shell's logger, "Updater".
const Logger& updater_log();

// Routes Qt's own messages through the same format (debug and info dropped).
void install_qt_message_handler();

}  // namespace vardeen::logging
