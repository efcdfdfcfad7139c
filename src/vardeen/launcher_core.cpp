#include "vardeen/launcher_core.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "rarurarez_idoredur_uri/command.hpp"
#include "rarurarez_idoredur_uri/fabric.hpp"
#include "rarurarez_idoredur_uri/install.hpp"
#include "support/process.hpp"
#include "support/stop_scope.hpp"
#include "support/text.hpp"
#include "vardeen/api_client.hpp"
#include "vardeen/config.hpp"
#include "vardeen/constants.hpp"
#include "vardeen/downloader.hpp"
#include "vardeen/game_log.hpp"
#include "vardeen/java_resolution.hpp"

namespace vardeen {
namespace {

namespace fs = std::filesystem;
namespace game = rarurarez_idoredur_uri;
using support::Json;

const std::string k_java_hint =
    "Неможливо знайти Java. Перевірте з'єднання з Інтернетом та перезапустіть лаунчер для "
    "завантаження.";

// The launch was abandoned because its LauncherCore is going away.
struct Abandoned {};

bool is_fabric(const std::string& id) {
    std::string lowered = id;
    for (char& c : lowered) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lowered.find("fabric-loader") != std::string::npos;
}

std::string text_or_empty(const Json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

// A manifest path that stays inside the data folder, or none.
std::optional<fs::path> confined(const fs::path& app_folder, const std::string& relative) {
    const fs::path base = fs::absolute(app_folder).lexically_normal();
    const fs::path path = (base / relative).lexically_normal();
    auto b = base.begin();
    auto p = path.begin();
    for (; b != base.end(); ++b, ++p) {
        if (b->empty() && std::next(b) == base.end()) {
            break;  // a trailing separator of the base
        }
        if (p == path.end() || *p != *b) {
            return std::nullopt;
        }
    }
    return path;
}

}  // namespace

struct LauncherCore::Impl {
    LaunchContext context;
    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    std::mutex threads_mutex;
    std::thread launch_thread;
    std::thread log_thread;

    void join_all() {
        const std::lock_guard lock(threads_mutex);
        if (launch_thread.joinable()) {
            launch_thread.join();
        }
        if (log_thread.joinable()) {
            log_thread.join();
        }
    }
};

// One launch: every value lives here, nothing is carried to the next launch.
class LaunchRun {
  public:
    LaunchRun(LauncherCore::Impl& impl, LaunchSignals& signals, std::string version,
              LaunchSnapshot snapshot)
        : impl_(impl),
          context_(impl.context),
          signals_(signals),
          version_(std::move(version)),
          snapshot_(std::move(snapshot)) {}

    void run() {
        // Every request, child program and pool task of the launch (the library's included)
        // asks this, so the core's destructor never waits for a long step to end by itself.
        const support::StopScope scope([&impl = impl_] { return impl.stopping.load(); });
        try {
            steps();
        } catch (const Abandoned&) {
            impl_.running = false;
        } catch (const std::exception& failure) {
            if (impl_.stopping) {
                // Whatever a stopped step made of its stop; nobody is told any more.
                impl_.running = false;
                return;
            }
            std::string message = redactor_.apply(failure.what());
            const bool program_missing =
                dynamic_cast<const support::ProgramNotFound*>(&failure) != nullptr;
            if (program_missing || message.find("WinError 2") != std::string::npos ||
                message.find("cannot find the file specified") != std::string::npos) {
                message = k_java_hint;
            }
            impl_.running = false;
            Q_EMIT signals_.finished(false, QString::fromStdString(message));
        }
    }

  private:
    void status(const std::string& text) { Q_EMIT signals_.status(QString::fromStdString(text)); }
    void diagnostic(const std::string& line) {
        if (context_.diagnostic) {
            context_.diagnostic(redactor_.apply(line));
        }
    }
    void check_stop() const {
        if (impl_.stopping) {
            throw Abandoned{};
        }
    }

    void steps() {
        // 1-2: launch parameters.
        status("Отримання параметрів запуску від сервера...");
        const Json parameters = context_.api->get_launch_parameters(snapshot_.nickname);
        std::string server = context_.deployment.default_server_ip;
        std::vector<std::string> server_jvm_args;
        std::string token = context_.deployment.fallback_session_token;
        if (parameters.is_object()) {
            if (parameters.contains("server_ip")) {
                server = text_or_empty(parameters.at("server_ip"));
            }
            if (parameters.contains("jvm_args") && parameters.at("jvm_args").is_array()) {
                for (const Json& argument : parameters.at("jvm_args")) {
                    if (argument.is_string()) {
                        server_jvm_args.push_back(argument.get<std::string>());
                    }
                }
            }
            if (parameters.contains("session_token")) {
                token = text_or_empty(parameters.at("session_token"));
            }
        }
        redactor_.add(token);
        redactor_.add(context_.deployment.fallback_session_token);
        check_stop();

        // 3-4: the launcher's files against the backend's manifest.
        status("Перевірка маніфесту файлів...");
        const Json manifest = context_.api->get_manifest();
        check_stop();
        if (manifest.is_array() && !manifest.empty()) {
            status("Валідація хешів файлів...");
            check_manifest(manifest);
        }

        // 5: the library's progress reaches the player unchanged, its texts as one line.
        game::CallbackDict main;
        main.setStatus = [this](const std::string&) { status("Перевірка файлів гри..."); };
        main.setProgress = [this](int value) { Q_EMIT signals_.progress(value); };

        JavaContext java_context;
        java_context.app_folder = context_.app_folder;
        java_context.fallback_java_url = context_.deployment.fallback_java_url;
        java_context.signing_public_key = context_.deployment.signing_public_key;
        java_context.session_options = context_.deployment.session_options();
        java_context.max_download_size = context_.deployment.max_download_size;
        java_context.report.status = [this](const std::string& text) { status(text); };
        java_context.report.progress = [this](int value) { Q_EMIT signals_.progress(value); };
        java_context.report.diagnostic = [this](const std::string& line) { diagnostic(line); };

        // 6-7: the game version (and Fabric).
        std::optional<std::string> fabric_java;
        if (is_fabric(version_)) {
            fabric_java = fabric_installer_java(java_context, main);
        }
        check_stop();
        install(main, fabric_java);
        check_stop();

        // 8: Java for the game.
        const std::string java = game_java(java_context, version_);
        check_stop();

        // 9-10: arguments and options.
        status("Підготовка середовища...");
        std::vector<std::string> jvm_arguments{max_heap_argument(snapshot_)};
        jvm_arguments.insert(jvm_arguments.end(), server_jvm_args.begin(), server_jvm_args.end());
        for (std::string& piece : support::split_whitespace(snapshot_.jvm_args)) {
            jvm_arguments.push_back(std::move(piece));
        }
        game::MinecraftOptions options;
        options.set_username(snapshot_.nickname)
            .set_uuid(token)
            .set_token(token)
            .set_launcherName("Vardeen")
            .set_launcherVersion("1.0")
            .set_demo(false)
            .set_customResolution(false)
            .set_gameDirectory(context_.app_folder.string())
            .set_executablePath(java)
            .set_jvmArguments(jvm_arguments);
        if (!server.empty()) {
            options.set_server(server);
        }

        // 11-12: the command, its program checked once more. It carries the session token, so
        // it is never printed.
        std::vector<std::string> command =
            game::get_minecraft_command(version_, context_.app_folder, options);
        const std::string program = command.empty() ? java : command.front();
        const auto resolved = resolve_java_executable(program);
        if (!resolved) {
            throw std::runtime_error("Java executable not found: " + program);
        }
        if (command.empty()) {
            command.push_back(*resolved);
        } else {
            command.front() = *resolved;
        }
        check_stop();

        // 13-15: the game, detached, its output captured.
        status("Запуск...");
        support::SpawnOptions spawn;
        spawn.working_directory = context_.app_folder;
        spawn.new_session = true;
        support::PipedChild started = support::spawn_piped(command, spawn);
        Q_EMIT signals_.finished(true, QStringLiteral("В грі"));
        start_log_capture(std::move(started));
    }

    void check_manifest(const Json& manifest) {
        for (const Json& entry : manifest) {
            check_stop();
            if (!entry.is_object()) {
                continue;
            }
            const std::string relative =
                entry.contains("path") ? text_or_empty(entry.at("path")) : std::string();
            const std::optional<std::string> expected =
                entry.contains("hash") && entry.at("hash").is_string()
                    ? std::optional(entry.at("hash").get<std::string>())
                    : std::nullopt;
            const auto path = confined(context_.app_folder, relative);
            if (!path) {
                diagnostic("Manifest entry outside the data folder skipped: " + relative);
                continue;
            }
            std::error_code error;
            if (!fs::is_regular_file(*path, error) || !expected || expected->empty()) {
                continue;
            }
            if (!verify_sha256(*path, expected)) {
                throw std::runtime_error(
                    "Файл пошкоджено або змінено (" + path->filename().string() +
                    "). Перезавантажте лаунчер для завантаження оригінального файлу.");
            }
        }
    }

    // A file that arrived damaged (a broken cache or proxy) leaves the installation incomplete:
    // the calls after the failing one were never made. One more whole attempt fetches it again
    // (what is in place and verified is kept); when that fails too, its text ends the launch, so
    // a game whose files are not all there is never started.
    void install(const game::CallbackDict& main, const std::optional<std::string>& fabric_java) {
        try {
            install_once(main, fabric_java);
            return;
        } catch (const std::exception& failure) {
            const std::string text = failure.what();
            if (text.find("Checksum") == std::string::npos) {
                throw;
            }
            diagnostic("Checksum mismatch detected: " + text);
        }
        check_stop();
        install_once(main, fabric_java);
    }

    void install_once(const game::CallbackDict& main,
                      const std::optional<std::string>& fabric_java) {
        if (!is_fabric(version_)) {
            game::install_minecraft_version(version_, context_.app_folder, main);
            return;
        }
        status("Встановлення Fabric...");
        const auto parts = support::split(version_, '-');
        if (parts.size() < 4) {
            diagnostic("Warning: Could not parse fabric version string: " + version_);
            game::install_minecraft_version(version_, context_.app_folder, main);
            return;
        }
        const std::string loader_version = parts[2];
        const std::string game_version =
            support::join(std::vector<std::string>(parts.begin() + 3, parts.end()), "-");
        status("Завантаження базової версії " + game_version + "...");
        game::install_minecraft_version(game_version, context_.app_folder, main);
        status("Встановлення Fabric...");
        // Without a Java of its own the installer runs as "java" from the search path.
        std::optional<fs::path> java;
        if (fabric_java) {
            java = fs::path(*fabric_java);
        }
        game::fabric::install_fabric(game_version, context_.app_folder, loader_version, main, java);
    }

    // After a read error the rest of the game's output is read and dropped, since a game whose
    // pipe is full blocks in its next write. When reading fails again the pipe is closed: the
    // game's writes then fail at once instead of waiting.
    static void drain(support::PipedChild& child, const LaunchContext::OutputReader& read,
                      const std::function<bool()>& stopping) {
        try {
            std::string dropped;
            while (read(child, dropped, stopping)) {
                dropped.clear();
            }
        } catch (const std::exception&) {
            child.close_output();
        }
    }

    void start_log_capture(support::PipedChild started) {
        // The launch thread is this one; the capture gets its own, joined when the core goes.
        // Nothing of this run is used there: the run ends with this thread.
        auto read = context_.read_game_output;
        if (!read) {
            read = [](support::PipedChild& child, std::string& into,
                      const std::function<bool()>& stop) { return child.read(into, stop); };
        }
        std::thread capture([&impl = impl_, &signals = signals_, folder = context_.app_folder,
                             redactor = redactor_, report = context_.diagnostic,
                             read = std::move(read), child = std::move(started)]() mutable {
            const auto stopping = [&impl] { return impl.stopping.load(); };
            GameLog log(folder / "game.log", redactor, report);
            try {
                std::string chunk;
                while (read(child, chunk, stopping)) {
                    log.feed(chunk);
                    chunk.clear();
                }
            } catch (const std::exception& failure) {
                // What was read is written; the game still ends in "PLAY".
                if (report) {
                    report(redactor.apply(std::string("Log capture error: ") + failure.what()));
                }
                drain(child, read, stopping);
            }
            log.close();
            if (stopping() || !child.wait(stopping)) {
                return;
            }
            impl.running = false;
            Q_EMIT signals.status(QStringLiteral("PLAY"));
        });
        impl_.log_thread = std::move(capture);
    }

    LauncherCore::Impl& impl_;
    const LaunchContext& context_;
    LaunchSignals& signals_;
    std::string version_;
    LaunchSnapshot snapshot_;
    Redactor redactor_;
};

std::string max_heap_argument(const LaunchSnapshot& snapshot) {
    return "-Xmx" + std::to_string(snapshot.ram) + "M";
}

LaunchSnapshot take_snapshot(const Config& config) {
    LaunchSnapshot snapshot;
    snapshot.nickname = text_or_empty(config.get("nickname", ""));
    snapshot.ram = memory_megabytes(config.get("ram"));
    snapshot.jvm_args = text_or_empty(config.get("jvm_args", ""));
    return snapshot;
}

LaunchContext LaunchContext::process_wide() {
    LaunchContext context;
    context.app_folder = vardeen::app_folder();
    context.api = &api_client();
    context.config = &config_manager();
    context.deployment = vardeen::deployment();
    context.diagnostic = [](const std::string& line) { std::cout << line << std::endl; };
    return context;
}

LauncherCore::LauncherCore() : LauncherCore(LaunchContext::process_wide()) {}

LauncherCore::LauncherCore(LaunchContext context) : impl_(std::make_unique<Impl>()) {
    impl_->context = std::move(context);
}

LauncherCore::~LauncherCore() {
    impl_->stopping = true;
    impl_->join_all();
}

void LauncherCore::launch(const std::string& version_id) {
    // The caller keeps Play disabled while a launch runs; a call meanwhile is ignored.
    if (impl_->running.exchange(true)) {
        return;
    }
    impl_->join_all();
    const LaunchSnapshot snapshot = take_snapshot(*impl_->context.config);
    const std::lock_guard lock(impl_->threads_mutex);
    impl_->launch_thread = std::thread(
        [this, version_id, snapshot] { LaunchRun(*impl_, signals, version_id, snapshot).run(); });
}

bool LauncherCore::is_running() const {
    return impl_->running;
}

}  // namespace vardeen
