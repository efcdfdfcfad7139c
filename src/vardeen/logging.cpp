/*
 * Formats records at WARNING and above into "LEVEL: message" lines and passes each, under one
 * mutex, to the sink set by set_sink, or to standard error when none is set; Qt's warning,
 * critical and fatal messages enter through the same write.
 */
#include "vardeen/logging.hpp"

#include <cstdio>
#include <mutex>
#include <string>

#include <QString>
#include <QtGlobal>

namespace vardeen::logging {

namespace {

// Function-local statics are built on first use, so writes from other files' static initialisers
// still find them.
std::mutex& sink_mutex() {
    static std::mutex mutex;
    return mutex;
}

Sink& current_sink() {
    static Sink sink;
    return sink;
}

void qt_message(QtMsgType type, const QMessageLogContext& /*context*/, const QString& text) {
    switch (type) {
        case QtWarningMsg:
            write(Level::warning, text.toStdString());
            break;
        case QtCriticalMsg:
            write(Level::error, text.toStdString());
            break;
        case QtFatalMsg:
            write(Level::critical, text.toStdString());
            break;
        // Debug and info messages from Qt end here and are dropped.
        default:
            break;
    }
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::debug:
            return "DEBUG";
        case Level::info:
            return "INFO";
        case Level::warning:
            return "WARNING";
        case Level::error:
            return "ERROR";
        case Level::critical:
            return "CRITICAL";
    }
    // Reached only for a value outside the five enumerators.
    return "ERROR";
}

Sink set_sink(Sink sink) {
    const std::lock_guard lock(sink_mutex());
    Sink previous = std::move(current_sink());
    current_sink() = std::move(sink);
    return previous;
}

void write(Level level, std::string_view message, std::string_view detail) {
    // Relies on enumerator order: debug and info compare below warning.
    if (level < Level::warning) {
        return;
    }
    std::string line(level_name(level));
    line += ": ";
    line += message;
    if (!detail.empty()) {
        line += '\n';
        line += detail;
    }
    const std::lock_guard lock(sink_mutex());
    if (current_sink()) {
        // The sink runs while the mutex is held, so it must not call write or set_sink.
        current_sink()(line);
        return;
    }
    // Sinks get the line without a newline; standard error gets one added and is flushed at once.
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

const Logger& updater_log() {
    static const Logger logger("Updater");
    return logger;
}

void install_qt_message_handler() {
    qInstallMessageHandler(&qt_message);
}

}  // namespace vardeen::logging
