// The file-browser page with a catalogue of 1,000 entries, each with a picture, from a loopback
// server: time until every card shows its picture, the longest event-loop stall meanwhile, and
// the resident memory after the first list and after two more refreshes.
// Run with QT_QPA_PLATFORM=offscreen or under xvfb-run.

#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include "fakes/http_server.hpp"
#include "test_paths.hpp"
#include "vardeen/config.hpp"
#include "vardeen/ui/tabs/file_manager.hpp"
#include "vardeen/ui/tabs/tab_environment.hpp"

namespace {

// The catalogue's entry count; both the catalogue built below and the card-count checks use it, so
// the page is only counted as done once exactly this many cards exist.
constexpr int kEntries = 1000;
// The page's goals.
constexpr std::chrono::milliseconds kShownWithin{1000};
// Compared with the longest gap between ticks of the 5 ms ticker below, so a normal round already
// reads about 5 ms and only a handler that holds the loop pushes it up.
constexpr std::chrono::milliseconds kLongestStall{50};
// Growth is measured from the level after the first list to the level after the last refresh; for
// example 200,000 KiB to 215,000 KiB is 7.5 %, which meets it.
constexpr int kMemoryGrowthPercent = 10;

// CPU time the calling thread has used.
double thread_cpu_ms() {
    // Zero-initialised so the sum below reads 0 if the call leaves it untouched.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // For example 2 s and 500,000,000 ns give 2,500 ms.
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Resident memory in KiB from the second field of /proc/self/statm (resident pages), times the
// page size in KiB: with 4,096-byte pages, 50,000 pages give 200,000 KiB; an unreadable file gives
// 0.
long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A 32 x 32 one-colour picture, encoded to PNG once and kept in memory so every icon request is
// answered with the same bytes.
std::string png_icon() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor(200, 150, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The predicate is tested before each pass, so one that already holds runs no events at all.
void run_events_until(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Only set when unset, so a platform chosen from outside (such as under xvfb-run) stands; it
    // must precede the QApplication, which reads it when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    fakes::HttpServer server;
    const std::string icon = png_icon();
    // The pattern matches every icon address, whatever its number, so 1,000 icon requests all get
    // the same picture.
    server.get("/icons/.*", [&](const auto&, auto& res) { res.set_content(icon, "image/png"); });
    std::string files;
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = "mod-" + std::to_string(i) + ".jar";
        // Entries are joined by commas, with none before the first: entry 0 reads {"name":
        // "mod-0.jar", "size": "1 MB", "url": …, "icon": …/icons/0.png}.
        files += (i == 0 ? "" : ",") + std::string(R"({"name": ")") + name +
                 R"(", "size": "1 MB", "url": ")" + server.url("/files/" + name) +
                 R"(", "icon": ")" + server.url("/icons/" + std::to_string(i) + ".png") + R"("})";
    }
    const std::string catalogue = R"({"files": [)" + files + "]}";
    server.get("/vardeen/mods/index.json",
               [&](const auto&, auto& res) { res.set_content(catalogue, "application/json"); });

    test_support::TempDir dir;
    vardeen::Config config(dir.path(), dir / "config.json");
    auto environment = vardeen::ui::TabEnvironment::with(config, dir.path());
    // The catalogue route above lies under this base, so the tab's requests reach the loopback
    // server instead of the network.
    environment.api_base = server.url("/vardeen");

    // The handler restarts this timer on every tick and keeps the largest gap seen, so a 40 ms
    // blockage of the loop appears as one 40 ms gap.
    QElapsedTimer beat;
    qint64 longest_stall = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longest_stall = std::max(longest_stall, beat.restart()); });

    // Taken before the tab exists, so it is the baseline for the figures printed at the end.
    const long before = resident_kib();
    vardeen::ui::FileManagerTab tab("🧩 МОДИ", dir / "mods", "", "mods", environment);
    tab.resize(900, 700);
    tab.show();
    // Every card built and showing its picture.
    const auto all_shown = [&] {
        // Testing the count first keeps a partly built list from passing the picture check.
        if (tab.cards().size() != static_cast<std::size_t>(kEntries)) {
            return false;
        }
        return std::all_of(tab.cards().begin(), tab.cards().end(), [](const auto& card) {
            // The label may be gone and its pixmap stays null until a picture has been set, so
            // both are tested.
            return !card->icon_lbl.isNull() && !card->icon_lbl->pixmap().isNull();
        });
    };
    // Nothing left running and the old list deleted.
    const auto all_done = [&] {
        return tab.held_index_fetchers() == 0 && tab.running_icon_fetchers() == 0 &&
               !tab.list_busy();
    };
    constexpr int kRounds = 3;
    double slowest_ms = 0;
    qint64 worst_stall = 0;
    long after_first = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (round > 0) {
            // Round 0 shows the list the tab loads on its own; rounds 1 and 2 ask for a fresh one.
            tab.refresh_list();
        }
        QElapsedTimer clock;
        clock.start();
        const double cpu_start = thread_cpu_ms();
        // The timer, the stall maximum and the ticker are all reset here, so each round's stall
        // counts only that round.
        beat.start();
        longest_stall = 0;
        ticker.start();
        double built_ms = -1;
        run_events_until([&] {
            // The first pass that finds all cards records the build time; -1 marks it as not yet
            // taken.
            if (built_ms < 0 && tab.cards().size() == static_cast<std::size_t>(kEntries)) {
                built_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            }
            return all_shown();
        });
        const double shown_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        // The clock keeps running, so the third figure includes the wait for the old list to go.
        run_events_until(all_done);
        const double done_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        const double cpu_ms = thread_cpu_ms() - cpu_start;
        // Stopped before the deferred deletions run, so their cost is not counted as a stall.
        ticker.stop();
        // Deletes the objects queued for later deletion now, so the memory reading after each
        // round does not still include them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        server.clear_requests();  // the fake server's own record of requests is not the page's
        std::printf(
            "round %d: %d cards built in %.0f ms, all with pictures in %.0f ms (old list deleted "
            "by %.0f ms); window thread busy %.0f ms; longest event-loop stall %lld ms\n",
            round + 1, kEntries, built_ms, shown_ms, done_ms, cpu_ms,
            static_cast<long long>(longest_stall));
        // The goals below are judged on the slowest round and the worst stall across all three
        // rounds.
        slowest_ms = std::max(slowest_ms, shown_ms);
        worst_stall = std::max(worst_stall, longest_stall);
        if (round == 0) {
            // Read after round 0's cleanup, so it serves as the reference for the growth figure.
            after_first = resident_kib();
        }
    }
    const long after_three = resident_kib();
    std::printf(
        "resident memory: %ld KiB before, %ld KiB after the first list, %ld KiB after %d "
        "more refreshes\n",
        before, after_first, after_three, kRounds - 1);

    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("goal: every card with its picture within %lld ms: slowest round %.0f ms, %s\n",
                static_cast<long long>(kShownWithin.count()), slowest_ms,
                verdict(slowest_ms <= static_cast<double>(kShownWithin.count())));
    std::printf("goal: no event-loop stall above %lld ms: longest %lld ms, %s\n",
                static_cast<long long>(kLongestStall.count()), static_cast<long long>(worst_stall),
                verdict(worst_stall <= kLongestStall.count()));
    // The percentage is taken relative to the first list's level, not relative to the level before
    // the tab existed.
    const double growth =
        100.0 * static_cast<double>(after_three - after_first) / static_cast<double>(after_first);
    std::printf(
        "goal: memory back near the first list's level (within %d%%) after the refreshes: "
        "%+.1f%%, %s\n",
        kMemoryGrowthPercent, growth, verdict(growth <= kMemoryGrowthPercent));
    return 0;
}
