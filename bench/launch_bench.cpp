// Play pressed to the game process started, on a fully installed version: the launch pipeline
// with its check before every launch (the SHA-1 of every installed file), against this machine's
// time for hashing the same files on all cores.
//
//   launch_bench [S] [M] [L] [--runs N] [--work DIR]
//
// The tiers are the install benchmark's. Goal: launch <= 1.3 x parallel hash + 100 ms.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

#include "bench_tiers.hpp"
#include "fakes/fake_backend.hpp"
#include "fakes/vendor_mirror.hpp"
#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/install.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/process.hpp"
#include "vardeen/api_client.hpp"
#include "vardeen/config.hpp"
#include "vardeen/launcher_core.hpp"

namespace {

using bench::fixed;
using bench::median;
using bench::Size;

namespace fs = std::filesystem;
namespace lib = rarurarez_idoredur_uri;
using Clock = std::chrono::steady_clock;

// The install benchmark's hashing program over the folder: seconds and file count.
std::pair<double, std::string> parallel_hash(const fs::path& folder) {
    // The hashing program is expected beside this benchmark's own executable.
    const fs::path program = platform::executable_path().parent_path() / "bench_sha1";
    const auto result = support::run_process({program.string(), folder.string()});
    if (result.exit_code != 0) {
        throw std::runtime_error("bench_sha1 failed: " + result.output);
    }
    // The program prints seconds, file count and bytes; only the first two are read, with the
    // count kept as text, and unparsable output leaves the seconds at 0.
    std::istringstream fields(result.output);
    double seconds = 0;
    std::string files;
    fields >> seconds >> files;
    return {seconds, files};
}

// One launch from launch() to finished; seconds, and the finished message.
std::pair<double, std::string> timed_launch(const vardeen::LaunchContext& context,
                                            const std::string& version) {
    // Local to one launch; the finished handler quits it, which ends the timing.
    QEventLoop loop;
    std::string message;
    // A fresh core for each launch, so no state carries over from the previous run.
    vardeen::LauncherCore core(context);
    QObject::connect(&core.signals, &vardeen::LaunchSignals::finished, &loop,
                     [&](bool ok, const QString& text) {
                         message = (ok ? "ok: " : "failed: ") + text.toStdString();
                         loop.quit();
                     });
    // Started before launch() so that any work done inside that call is timed together with what
    // follows it in the event loop.
    const auto start = Clock::now();
    core.launch(version);
    loop.exec();
    return {std::chrono::duration<double>(Clock::now() - start).count(), message};
}

void run(const Size& size, int runs, const fs::path& work) {
    std::cout << "\n== " << size.name << ": " << size.version
              << (size.stride > 1 ? " (every " + std::to_string(size.stride) + "th object)" : "")
              << (size.runtime ? " + runtime" : "") << "\n";
    // The same mirror setup as the install benchmark, except that the mirror's settings here are
    // derived from the current service settings.
    fakes::MirrorOptions options;
    fakes::MirrorVersion version = fakes::MirrorVersion::from_fixtures(size.version);
    version.asset_stride = size.stride;
    version.keep_java_version = size.runtime;
    options.versions.push_back(std::move(version));
    options.runtime = size.runtime;
    options.threads = 128;
    fakes::VendorMirror mirror(std::move(options));
    // Held for all of run, covering the untimed install and every launch.
    const lib::ScopedServiceSettings settings(mirror.settings(lib::service_settings()));

    const fs::path game = work / ("launch-" + size.name);
    fs::remove_all(game);
    fs::create_directories(game);
    // One untimed install, so every launch afterwards finds a complete version and does only its
    // check before launching.
    lib::install_minecraft_version(size.version, game);

    fakes::FakeBackend backend;
    // The backend answers the launch's parameter request with an empty server address and a
    // session token, and the version list with an empty list.
    backend.reply_action(
        "execution_params",
        fakes::Reply::json(200, R"({"server_ip": "", "session_token": "bench-session-token"})"));
    backend.reply("GET", "/versions.json", fakes::Reply::json(200, R"({"files": []})"));
    vardeen::APIClient client(backend.base_url());
    // The configuration lives inside the game folder, so it is removed together with it at the
    // end.
    vardeen::Config config(game, game / "config.json");
    config.assign("nickname", "Bench");
    vardeen::LaunchContext context;
    context.app_folder = game;
    context.api = &client;
    context.config = &config;
    context.deployment = vardeen::Deployment::defaults();
    // Diagnostic messages are discarded.
    context.diagnostic = [](const std::string&) {};

    std::vector<double> launches;
    std::vector<double> hashes;
    std::string outcome;
    std::string files;
    // Each run launches and then hashes the same folder, so both work on the same files with the
    // file cache already warmed.
    for (int r = 0; r < runs; ++r) {
        const auto [seconds, message] = timed_launch(context, size.version);
        launches.push_back(seconds);
        // Only the last launch's message is printed; a failed launch is still timed and counted in
        // the median.
        outcome = message;
        const auto [hash_seconds, count] = parallel_hash(game);
        hashes.push_back(hash_seconds);
        files = count;
    }
    const double launch = median(launches);
    const double hash = median(hashes);
    // For example, a 0.8 s hash gives 1.3 x 0.8 + 0.1 = 1.14 s.
    const double limit = 1.3 * hash + 0.1;
    std::cout << files << " files; median of " << runs << " runs; last launch " << outcome << "\n";
    std::cout << "Play to game started " << fixed(launch, 3) << " s (best "
              << fixed(*std::min_element(launches.begin(), launches.end()), 3) << ")\n";
    std::cout << "parallel SHA-1 hash  " << fixed(hash, 3) << " s\n";
    std::cout << "limit 1.3 x hash + 0.1 = " << fixed(limit, 3)
              << " s: " << (launch <= limit ? "met" : "MISSED") << "\n";
    fs::remove_all(game);
}

}  // namespace

int main(int argc, char** argv) {
    bench::Arguments arguments;
    // The default work folder, replaced by --work DIR.
    arguments.work = fs::temp_directory_path() / "vardeen-launch-bench";
    if (!arguments.parse(argc, argv, "launch_bench")) {
        return 2;
    }
    const int runs = arguments.runs;
    const fs::path work = arguments.work;
    // Created after the arguments are parsed and before any tier runs; the event loops in
    // timed_launch need it.
    QCoreApplication app(argc, argv);
    fs::create_directories(work);
    std::cout << "launch benchmark: " << std::thread::hardware_concurrency()
              << " processors, work folder " << work << "\n";
    // An exception in any tier stops the remaining tiers and returns 1 without removing the work
    // folder.
    try {
        for (const Size& size : bench::kSizes) {
            if (arguments.wants(size)) {
                run(size, runs, work);
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "benchmark failed: " << error.what() << "\n";
        return 1;
    }
    fs::remove_all(work);
    return 0;
}
