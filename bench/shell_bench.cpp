// The shell's costs on this machine, under a virtual display:
//   - process start to the window shown with the start-up check answered (by a loopback
//     backend): budget 300 ms;
//   - resident memory at rest: budget 120 MB;
//   - processor time of the animated backdrop at rest at 1100 x 660: budget 5 % of one core.
//
//   xvfb-run -a -s "-screen 0 1280x800x24" bin/shell_bench [seconds at rest, default 10]

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "fakes/fake_backend.hpp"
#include "vardeen/api_client.hpp"
#include "vardeen/ui/fonts.hpp"
#include "vardeen/ui/main_window.hpp"
#include "vardeen/ui/particles.hpp"
#include "vardeen/ui/startup_worker.hpp"
#include "vardeen/ui/tab_factory.hpp"

namespace {

// Milliseconds since this process started (the kernel counts in clock ticks).
double since_process_start_ms() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) {
        fields >> field;
    }
    const double start_s = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream uptime_file("/proc/uptime");
    double uptime_s = 0;
    uptime_file >> uptime_s;
    return (uptime_s - start_s) * 1000;
}

double resident_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024;
        }
    }
    return 0;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop, sleeping between events, for `milliseconds` (processEvents with a time
// limit never sleeps, so a loop around it would measure itself).
void run_events_for(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds, testing it every millisecond.
template <typename Done>
void run_events_until(Done done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start(1);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    const int rest_seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const double at_main = since_process_start_ms();
    fakes::FakeBackend backend;
    // Every address the pages ask at start-up leads to the loopback backend (unknown routes
    // answer 404), so the figures do not depend on the network.
    const std::string fake_base = backend.base_url();
    for (const char* variable : {"VARDEEN_API_BASE", "VARDEEN_STATUS_SERVICE",
                                 "VARDEEN_VENDOR_META", "VARDEEN_VENDOR_NEWS"}) {
        setenv(variable, fake_base.c_str(), 1);
    }
    backend.reply_action("launcher_config",
                         fakes::Reply::json(200, R"({"allowed": true, "version": "1.1.4"})"));
    backend.reply("GET", "/versions.json", fakes::Reply::json(200, R"({"files": []})"));
    vardeen::APIClient client(backend.base_url());

    QApplication app(argc, argv);
    const double at_application = since_process_start_ms();
    vardeen::ui::install_font_substitutes();
    vardeen::ui::ShellHooks hooks;
    hooks.make_startup_worker = [&client] {
        return std::make_unique<vardeen::ui::StartupWorker>(
            vardeen::ui::StartupWorker::Sources{[&client] { return client.get_launcher_config(); },
                                                [&client] { return client.get_manifest(); }});
    };
    const auto tabs = vardeen::ui::launcher_tab_factory();
    vardeen::ui::MainWindow window(*tabs, hooks);
    const double at_built = since_process_start_ms();
    window.show();
    run_events_until([&] { return !window.ui_layer()->isHidden() && window.isVisible(); });
    const double at_answer = since_process_start_ms();
    QCoreApplication::processEvents();
    const double shown_ms = since_process_start_ms();

    run_events_for(2000);
    const auto cpu_share_over = [&](int seconds) {
        const double cpu_before = cpu_seconds();
        QElapsedTimer wall;
        wall.start();
        run_events_for(seconds * 1000);
        return (cpu_seconds() - cpu_before) / (wall.elapsed() / 1000.0) * 100;
    };
    const double cpu_share = cpu_share_over(rest_seconds);
    const double rss = resident_mb();
    // Where the time goes: without the interface above the leaves, and with the leaves still.
    window.ui_layer()->hide();
    const double cpu_without_interface = cpu_share_over(rest_seconds / 2 + 1);
    window.ui_layer()->show();
    window.leaf_layer()->timer()->stop();
    const double cpu_still = cpu_share_over(rest_seconds / 2 + 1);

    double load[3] = {};
    getloadavg(load, 3);
    std::printf("window shown, check answered: %.0f ms after process start (budget 300)\n",
                shown_ms);
    std::printf(
        "  main at %.0f ms, application at %.0f, window built at %.0f, check answered at %.0f\n",
        at_main, at_application, at_built, at_answer);
    std::printf("resident memory at rest:      %.1f MB (budget 120)\n", rss);
    std::printf("processor at rest (%dx%d):    %.1f %% of one core over %d s (budget 5)\n",
                window.width(), window.height(), cpu_share, rest_seconds);
    std::printf("  the same without the interface layer: %.1f %%; with the leaves still: %.1f %%\n",
                cpu_without_interface, cpu_still);
    std::printf("machine load average:         %.2f %.2f %.2f on %ld cores\n", load[0], load[1],
                load[2], sysconf(_SC_NPROCESSORS_ONLN));
    return 0;
}
