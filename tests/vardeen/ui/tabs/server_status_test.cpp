/*
 * Checks the server status pieces against fixed input and a loopback server. parse_status_reply
 * turns a reply body into a ServerStatus or throws, badge_text and badge_style turn that record
 * into the badge, and badge_tip_place puts the tooltip beside the badge. StatusFetcher is a worker
 * that polls one address at its interval and sends each outcome as status_updated, which Reports
 * gathers on the test thread. Each fetcher test calls start, waits for reports, then stop and
 * wait, and handlers stall in wait_for_stop so a request can be caught under way.
 */
#include "vardeen/ui/tabs/server_status.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/http_server.hpp"
#include "tab_test_support.hpp"

namespace {

using vardeen::ui::ServerStatus;
using vardeen::ui::StatusFetcher;
using namespace std::chrono_literals;

// Players and max are held as text; an absent list is compared as an empty one, so these checks do
// not tell the two apart.
struct Expected {
    bool online;
    std::optional<QString> players;
    std::optional<QString> max;
    QStringList list;
};

void expect_status(const ServerStatus& status, const Expected& expected, const std::string& why) {
    EXPECT_EQ(status.online, expected.online) << why;
    EXPECT_EQ(status.players, expected.players) << why;
    EXPECT_EQ(status.max, expected.max) << why;
    EXPECT_EQ(status.list.value_or(QStringList{}), expected.list) << why;
}

TEST(StatusReply, BecomesTheRecordTheBadgeShows) {
    struct Case {
        const char* body;
        Expected expected;
        QString badge;
    };
    const QString on = QStringLiteral("<span style='color:#55f060; font-size:14px;'>●</span> ");
    const QString off =
        QStringLiteral("<span style='color:#f87171; font-size:14px;'>●</span> Офлайн");
    const Case cases[] = {
        {R"({"online": true, "players": {"online": 3, "max": 50,
             "list": [{"name_raw": "Alex", "name": "x"}, {"name": "Bo"}, {}, {"name_raw": ""}]}})",
         {true, "3", "50", {"Alex", "Bo", "???", ""}},
         on + "Онлайн: 3/50"},
        {R"({"online": true})", {true, std::nullopt, std::nullopt, {}}, on + "Онлайн: 0/100"},
        {R"({"online": false, "players": {"online": 2, "list": [{"name": "Al"}]}})",
         {false, "2", std::nullopt, {"Al"}},
         off},
        {R"({"online": true, "players": {"online": 1, "max": 9, "list": {"a": 1}}})",
         {true, "1", "9", {}},
         on + "Онлайн: 1/9"},
        // Only numbers reach the rich text; other values count as absent.
        {R"({"online": true, "players": {"online": "<img src=x>", "max": true}})",
         {true, std::nullopt, std::nullopt, {}},
         on + "Онлайн: 0/100"},
        {R"({"online": true, "players": {"online": 2.5, "max": -1}})",
         {true, "2.5", "-1", {}},
         on + "Онлайн: 2.5/-1"},
        {R"({"online": "yes"})", {false, std::nullopt, std::nullopt, {}}, off},
        {R"({"online": true, "players": {"list": [{"name_raw": 7}, {"name": null}]}})",
         {true, std::nullopt, std::nullopt, {"7", "null"}},
         on + "Онлайн: 0/100"},
    };
    for (const auto& c : cases) {
        const ServerStatus status = vardeen::ui::parse_status_reply(c.body);
        expect_status(status, c.expected, c.body);
        EXPECT_EQ(vardeen::ui::badge_text(status), c.badge) << c.body;
    }
    // Bodies that are not a JSON object, or whose players or list entries are not objects, throw
    // instead of giving a record.
    for (const char* misshapen :
         {"", "[]", "nope", R"({"players": 3})", R"({"players": {"list": ["Alex"]}})"}) {
        EXPECT_ANY_THROW(vardeen::ui::parse_status_reply(misshapen)) << misshapen;
    }
    // An online record and a default one get different styles; only the loading style carries a
    // top margin.
    EXPECT_NE(
        vardeen::ui::badge_style(ServerStatus{true, std::nullopt, std::nullopt, std::nullopt}),
        vardeen::ui::badge_style({}));
    EXPECT_TRUE(vardeen::ui::badge_loading_style().contains("margin-top: 10px"));
    EXPECT_FALSE(vardeen::ui::badge_style({}).contains("margin"));
}

// Collects the worker's reports on the window thread.
struct Reports {
    // The connection's context lives with Reports on the test thread, so reports from the worker
    // are handled there and received needs no lock; destroying Reports ends the connection.
    explicit Reports(StatusFetcher& fetcher) {
        QObject::connect(&fetcher, &StatusFetcher::status_updated, &context,
                         [this](const ServerStatus& status) { received.push_back(status); });
    }
    QObject context;
    std::vector<ServerStatus> received;
};

// The fakes answer at once or never: the time-out only needs to outlast a busy machine.
StatusFetcher::Settings settings_for(const std::string& url, std::chrono::milliseconds interval,
                                     std::chrono::milliseconds timeout = 60s) {
    // The fetch time-out defaults to 60 s; interval is the pause between polls.
    StatusFetcher::Settings settings;
    settings.url = url;
    settings.fetch.timeout = timeout;
    settings.interval = interval;
    return settings;
}

// The badge's tooltip keeps beside the badge, within the screen's room, wherever the badge is.
TEST(BadgeTip, BesideTheBadgeAndWithinTheScreen) {
    // Traced with a 240×30 tip and a gap of 8: a badge at x 900, 290 wide, ends at 1190, so the
    // tip goes to 1198; at x 1200 there is no room before 1600, so it goes left, 1200 − 240 − 8 =
    // 952; it is kept below the top at 40 and above 1000 − 30 = 970; with no room on either side
    // it goes below, 100 + 30 + 8 = 138, or above, 360 − 30 − 8 = 322.
    const QSize tip(240, 30);
    const struct {
        const char* where;
        QRect screen;
        QRect badge;
        QPoint place;
    } rows[] = {
        {"room on the right", {0, 0, 1600, 1000}, {900, 500, 290, 30}, {1198, 500}},
        {"at the right edge", {0, 0, 1600, 1000}, {1200, 500, 290, 30}, {952, 500}},
        {"right edge, second screen", {1600, 0, 1600, 1000}, {2900, 500, 290, 30}, {2652, 500}},
        {"top edge", {0, 40, 1600, 960}, {900, 20, 290, 30}, {1198, 40}},
        {"bottom edge", {0, 0, 1600, 1000}, {900, 985, 290, 30}, {1198, 970}},
        {"no room beside, below", {0, 0, 500, 400}, {100, 100, 290, 30}, {100, 138}},
        {"no room beside, above", {0, 0, 500, 400}, {100, 360, 290, 30}, {100, 322}},
        {"no room beside, left edge", {0, 0, 400, 400}, {-50, 100, 290, 30}, {0, 138}},
    };
    for (const auto& row : rows) {
        const QPoint place = vardeen::ui::badge_tip_place(row.badge, tip, row.screen);
        EXPECT_EQ(place, row.place) << row.where;
        const QRect shown(place, tip);
        EXPECT_TRUE(row.screen.contains(shown)) << row.where;
        EXPECT_FALSE(shown.intersects(row.badge)) << row.where;
    }
}

// Each poll's outcome, in turn: replies, failing statuses, a refused connection, a body that is no
// JSON. Failures other than a status print one line.
TEST(StatusFetcher, ReportsEachPollAndPrintsOnlyRealFailures) {
    fakes::HttpServer server;
    // The handler runs on the server's thread, so the count is atomic; the first four polls get a
    // good reply, a 404, a 500 with a body and a non-JSON body.
    std::atomic<int> call{0};
    server.get("/v2/status/java/play.example", [&](const auto& req, auto& res) {
        EXPECT_EQ(req.get_header_value("User-Agent"), vardeen::ui::kBrowserUserAgent);
        switch (call++) {
            case 0:
                res.set_content(R"({"online": true, "players": {"online": 4, "max": 20}})",
                                "application/json");
                break;
            case 1:
                res.status = 404;
                break;
            case 2:
                res.status = 500;
                res.set_content(R"({"online": true})", "application/json");
                break;
            case 3:
                res.set_content("<html>", "text/html");
                break;
            default:
                server.wait_for_stop(60s);  // until the worker abandons it
        }
    });
    testing::internal::CaptureStdout();
    std::vector<ServerStatus> received;
    {
        // A 1 ms interval lets the polls run almost back to back.
        StatusFetcher fetcher(settings_for(server.url("/v2/status/java/play.example"), 1ms));
        Reports reports(fetcher);
        fetcher.start();
        ASSERT_TRUE(tab_tests::wait_until([&] { return reports.received.size() >= 4; }));
        fetcher.stop();
        fetcher.wait();
        received = reports.received;
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    // Every failure, whatever its cause, gives the same record: offline, with no counts and no
    // list.
    expect_status(received[0], {true, "4", "20", {}}, "200");
    for (std::size_t i = 1; i < 4; ++i) {
        expect_status(received[i], {false, std::nullopt, std::nullopt, {}}, std::to_string(i));
        EXPECT_FALSE(received[i].list.has_value()) << "the failure record holds online only";
    }
    // Exactly four, since the fifth poll stalled until the stop and gave no report.
    ASSERT_EQ(received.size(), 4U);
    // One printed line, for the non-JSON body; the 404 and 500 are reported but print nothing.
    EXPECT_TRUE(printed.starts_with("Status fetch error: ")) << printed;
    EXPECT_EQ(printed.find("Status fetch error: ", 1), std::string::npos)
        << "statuses other than 200 print nothing: " << printed;

    // A refused connection.
    std::string refused;
    {
        // The server is made and destroyed in this scope, so its address points at a port that
        // refuses connections.
        const fakes::HttpServer gone;
        refused = gone.url("/v2/status/java/gone");
    }
    testing::internal::CaptureStdout();
    {
        StatusFetcher fetcher(settings_for(refused, 60s));
        Reports reports(fetcher);
        fetcher.start();
        ASSERT_TRUE(tab_tests::wait_until([&] { return !reports.received.empty(); }));
        expect_status(reports.received[0], {false, std::nullopt, std::nullopt, {}}, "refused");
    }
    EXPECT_TRUE(testing::internal::GetCapturedStdout().starts_with("Status fetch error: "));
}

// Pausing, the worker ends at once; with a request under way, the request is abandoned. Nothing
// is reported after the stop. Left alone, the worker would end only after its 60 s pause or its
// request's 60 s time-out; each bound is half that, far above what a busy machine takes.
TEST(StatusFetcher, StopsPromptlyAndReportsNothingAfterwards) {
    fakes::HttpServer server;
    std::atomic<bool> stall{false};
    std::atomic<int> stalled{0};
    server.get("/s", [&](const auto&, auto& res) {
        if (stall) {
            ++stalled;
            server.wait_for_stop(60s);
        }
        res.set_content(R"({"online": false})", "application/json");
    });

    // After its first report this worker is in its 60 s pause, and the stop must end it within 30
    // s.
    StatusFetcher pausing(settings_for(server.url("/s"), 60s));
    Reports paused_reports(pausing);
    pausing.start();
    ASSERT_TRUE(tab_tests::wait_until([&] { return !paused_reports.received.empty(); }));
    pausing.stop();
    EXPECT_TRUE(pausing.wait(QDeadlineTimer(30s))) << "a pausing worker ends at once";

    // From here each request stalls in the handler; stalled counts the requests that reached it.
    stall = true;
    StatusFetcher requesting(settings_for(server.url("/s"), 1ms, 60s));
    Reports request_reports(requesting);
    requesting.start();
    ASSERT_TRUE(tab_tests::wait_until([&] { return stalled > 0; }));
    testing::internal::CaptureStdout();
    requesting.stop();
    EXPECT_TRUE(requesting.wait(QDeadlineTimer(30s))) << "the request under way is abandoned";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a stop is no failure";
    // Lets any report still queued for the test thread arrive before checking that none came; the
    // stalled request never answered.
    tab_tests::settle();
    EXPECT_TRUE(request_reports.received.empty());
}

}  // namespace
