#pragma once
// The road behind the Play button: launch parameters from the backend, the manifest check, the
// game version (and Fabric) installed or verified, Java found or fetched, the command built and
// the game started detached with its output copied into game.log.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QString>

#include "vardeen/config.hpp"
#include "vardeen/deployment.hpp"

namespace support {
class PipedChild;
}

namespace vardeen {

class APIClient;

// Emitted from the launch's threads; receivers on the window thread get them queued.
class LaunchSignals : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

  Q_SIGNALS:
    // The game library's running counts and the fallback download's percents, unscaled.
    void progress(int value);
    // A line for the player, or the control word "PLAY" once the started game has ended.
    void status(QString text);
    // Exactly once per launch: (true, "В грі") when the game process exists, else (false, why).
    void finished(bool ok, QString message);
};

// What a launch reads of the configuration, taken on the window thread when launch() is called.
struct LaunchSnapshot {
    std::string nickname;
    int ram = kDefaultMemory;  // megabytes, one that Java can start with
    std::string jvm_args;      // options separated by white space
};
LaunchSnapshot take_snapshot(const Config& config);
// The game's first JVM argument, its heap limit: "-Xmx<ram>M".
std::string max_heap_argument(const LaunchSnapshot& snapshot);

// Where a launcher finds its services; the process-wide ones by default, tests give their own.
struct LaunchContext {
    std::filesystem::path app_folder;
    APIClient* api = nullptr;
    Config* config = nullptr;
    Deployment deployment;
    // One English diagnostic line (default: standard output).
    std::function<void(const std::string&)> diagnostic;
    // Reads the next piece of the started game's output (default: PipedChild::read).
    using OutputReader = std::function<bool(support::PipedChild& game, std::string& into,
                                            const std::function<bool()>& stop)>;
    OutputReader read_game_output;

    static LaunchContext process_wide();
};

class LauncherCore {
  public:
    LauncherCore();
    explicit LauncherCore(LaunchContext context);
    // Stops a running launch wherever it is (its transfers, installers and pools end at once, no
    // signal follows) and waits for its threads; a started game keeps running, its output no
    // longer captured.
    virtual ~LauncherCore();
    LauncherCore(const LauncherCore&) = delete;
    LauncherCore& operator=(const LauncherCore&) = delete;

    // Created with the launcher, on the constructing (window) thread.
    LaunchSignals signals;

    // Call on the window thread: takes the configuration snapshot there and runs the launch of
    // `version_id` on a thread of its own. The caller keeps Play disabled until finished(false)
    // or, after finished(true), the status "PLAY".
    virtual void launch(const std::string& version_id);
    // True from launch() until the launch failed or its game has ended.
    bool is_running() const;

  private:
    friend class LaunchRun;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vardeen
