/*
 * Tests for the home tab, each building it through the Home fixture over a fake HTTP backend, a
 * fake server-status service and a FakeLauncher that the tab obtains from the environment's
 * make_launcher factory. Constructing the tab starts the version-list and status requests; tests
 * wait for their effects (the selector becoming enabled, the badge text changing) with
 * tab_tests::wait_until. Launch progress is driven by emitting LaunchSignals from a separate
 * thread and then calling tab_tests::settle before checking the widgets. The tests cover version
 * filtering, selector refill and preselection, Play guards, status and progress display, failure
 * text layout, the player menu, tooltip placement and prompt teardown while requests hang.
 */
#include "vardeen/ui/tabs/home.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include "fakes/fake_backend.hpp"
#include "fakes/http_server.hpp"
#include "support/json.hpp"
#include "tab_test_support.hpp"
#include "vardeen/launcher_core.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vardeen::ui::HomeTab;

// The launch pipeline's stand-in: records the ids and emits like the pipeline, from a thread of
// its own.
class FakeLauncher : public vardeen::LauncherCore {
  public:
    // Built over an empty LaunchContext; no real launch runs.
    FakeLauncher() : LauncherCore(vardeen::LaunchContext{}) {}
    // Only records the id and emits nothing, so every status, progress or finished signal in these
    // tests comes from from_thread.
    void launch(const std::string& version_id) override { launched.push_back(version_id); }
    void from_thread(const std::function<void(vardeen::LaunchSignals&)>& emit) {
        // Joined at once, so capturing emit by reference stays valid; the emission still happens
        // off the GUI thread, which is why callers settle before checking widgets.
        std::thread([&] { emit(signals); }).join();
    }
    std::vector<std::string> launched;
};

// A home tab over a fake backend and status service.
struct Home {
    explicit Home(const std::string& api_base, const std::string& status_service = "") {
        box.environment.api_base = api_base;
        // An empty argument means this fixture's own status server, which answers with two
        // players.
        box.environment.status_service = status_service.empty() ? status.url() : status_service;
        box.environment.community_server = "play.example";
        // Every fake answers at once or refuses; the waits only need to outlast a busy machine.
        box.environment.document_timeout = 60s;
        box.environment.status_timeout = 60s;
        box.environment.status_interval = 60s;
        // Captures this, so a Home must stay where it was built; core stays null until the tab
        // calls the factory.
        box.environment.make_launcher = [this] {
            auto launcher = std::make_unique<FakeLauncher>();
            core = launcher.get();
            return std::unique_ptr<vardeen::LauncherCore>(std::move(launcher));
        };
        // One player carries only name_raw and the other only name; the menu test expects both
        // names shown, Alex and B&B.
        status.get("/v2/status/java/play.example", [](const auto&, auto& res) {
            res.set_content(
                R"({"online": true, "players": {"online": 2, "max": 20,
                    "list": [{"name_raw": "Alex"}, {"name": "B&B"}]}})",
                "application/json");
        });
    }
    // Constructing the tab already issues the version and status requests.
    HomeTab& make() {
        tab = std::make_unique<HomeTab>(window, box.environment);
        return *tab;
    }
    // Waits for the version list to arrive.
    HomeTab& ready() {
        make();
        // The selector is enabled once a list (even an empty one) has been applied.
        EXPECT_TRUE(tab_tests::wait_until([&] { return tab->version_combo()->isEnabled(); }));
        return *tab;
    }

    // Declared before tab, so members are destroyed in reverse: the tab goes first, while the
    // servers and sandbox it uses still exist.
    fakes::HttpServer status;
    tab_tests::Sandbox box;
    tab_tests::FakeWindow window;
    FakeLauncher* core = nullptr;
    std::unique_ptr<HomeTab> tab;
};

// Pairs each item's text with its data, e.g. the placeholder gives "Версії...|" because it carries
// no data.
std::vector<QString> entries(const QComboBox& combo) {
    std::vector<QString> texts;
    for (int i = 0; i < combo.count(); ++i) {
        texts.push_back(combo.itemText(i) + "|" + combo.itemData(i).toString());
    }
    return texts;
}

// The server is destroyed on return, so requests to its URL are expected to fail, which drives the
// offline paths.
std::string closed_address() {
    const fakes::HttpServer gone;
    return gone.url();
}

TEST(HomeTab, VersionListFromTheBackend) {
    struct Case {
        const char* name;
        fakes::Reply reply;
        std::vector<QString> listed;
    };
    // Only strings and objects whose id is a string are kept; empty, dot, path-like and
    // control-character ids are dropped, and any malformed body or non-200 reply yields an empty
    // list rather than an error entry.
    const Case cases[] = {
        {"texts and objects",
         fakes::Reply::json(200, R"({"versions": ["1.21.1-fabric", {"id": "1.20.1"},
                                     {"name": "x"}, 5, null, true, [], {"id": 7}]})"),
         {"1.21.1-fabric|1.21.1-fabric", "1.20.1|1.20.1"}},
        {"hostile ids",
         fakes::Reply::json(200, R"({"versions": ["", "..", "../../x", "a\\b", "c:", "a\u0001",
                                     "ok"]})"),
         {"ok|ok"}},
        {"no versions key", fakes::Reply::json(200, R"({"files": []})"), {}},
        {"versions null", fakes::Reply::json(200, R"({"versions": null})"), {}},
        {"versions text", fakes::Reply::json(200, R"({"versions": "1.21"})"), {}},
        {"top level null", fakes::Reply::json(200, "null"), {}},
        {"junk", fakes::Reply::text(200, "<html>oops</html>"), {}},
        {"404", fakes::Reply::json(404, R"({"versions": ["1.21"]})"), {}},
    };
    for (const auto& c : cases) {
        fakes::FakeBackend backend;
        backend.reply("GET", "/versions.json", c.reply);
        Home home(backend.base_url());
        HomeTab& tab = home.ready();
        EXPECT_EQ(entries(*tab.version_combo()), c.listed) << c.name;
        // Every version request must carry the browser user agent.
        EXPECT_EQ(backend.last_request().header("User-Agent"), vardeen::ui::kBrowserUserAgent);
    }

    // Stdout is captured to check that the failed status request is logged.
    testing::internal::CaptureStdout();
    // Both the backend and the status service point at refused addresses.
    Home unreachable(closed_address() + "/vardeen", closed_address());
    EXPECT_TRUE(entries(*unreachable.ready().version_combo()).empty());
    EXPECT_TRUE(tab_tests::wait_until(
        [&] { return unreachable.tab->status_badge()->text().contains("Офлайн"); }));
    EXPECT_TRUE(testing::internal::GetCapturedStdout().starts_with("Status fetch error: "));
}

TEST(HomeTab, SelectorRefillRules) {
    fakes::FakeBackend backend;
    backend.reply("GET", "/versions.json",
                  fakes::Reply::json(200, R"({"versions": ["a", "1.21.1-fabric", "b"]})"));
    Home home(backend.base_url());
    // Of these, only "1.21.1-fabric" matches a listed id exactly: "B" differs in case, "a " has a
    // trailing space and "b" is a file.
    fs::create_directories(home.box.versions() / "1.21.1-fabric");
    fs::create_directories(home.box.versions() / "B");
    fs::create_directories(home.box.versions() / "a ");
    test_support::write_text(home.box.versions() / "b", "a file");
    HomeTab& tab = home.make();
    // Until a list arrives the selector shows only the placeholder and is disabled.
    EXPECT_EQ(entries(*tab.version_combo()), std::vector<QString>{"Версії...|"});
    EXPECT_FALSE(tab.version_combo()->isEnabled());

    // Before the list came: the built-in one, not kept.
    tab.populate_versions();
    // Called with no list before the fetch finished, it falls back to the built-in version,
    // already marked installed.
    EXPECT_EQ(entries(*tab.version_combo()),
              std::vector<QString>{"1.21.1-fabric (встановлено)|1.21.1-fabric"});
    EXPECT_TRUE(tab.version_combo()->isEnabled());

    // The fetched list replaces it; only an exact folder marks a version.
    ASSERT_TRUE(tab_tests::wait_until([&] { return tab.version_combo()->count() == 3; }));
    // The fetched list replaces the fallback, keeping the backend's order.
    EXPECT_EQ(entries(*tab.version_combo()),
              (std::vector<QString>{"a|a", "1.21.1-fabric (встановлено)|1.21.1-fabric", "b|b"}));

    // The selection survives a refill; a removed install loses its mark.
    tab.version_combo()->setCurrentIndex(2);
    // Removing the folder drops the installed mark at the next refill while the selection "b" is
    // kept.
    fs::remove(home.box.versions() / "1.21.1-fabric");
    tab.populate_versions();
    EXPECT_EQ(tab.version_combo()->currentData().toString(), "b");
    EXPECT_EQ(tab.version_combo()->itemText(1), "1.21.1-fabric");

    // A selection no longer listed leaves the first entry selected; without a selection,
    // last_version is preselected when listed, else the first entry.
    home.box.config.assign("last_version", "1.21.1-fabric");
    // "b" is not in this list, so the first entry is selected despite last_version.
    tab.populate_versions(QStringList{"x", "y"});
    EXPECT_EQ(tab.version_combo()->currentData().toString(), "x");
    // An empty refill clears the selection, so the next refill falls back to last_version.
    tab.populate_versions(QStringList{});
    tab.populate_versions(QStringList{"x", "1.21.1-fabric"});
    EXPECT_EQ(tab.version_combo()->currentData().toString(), "1.21.1-fabric");
    home.box.config.assign("last_version", "gone");
    // "gone" is not listed, so index 0 is chosen.
    tab.populate_versions(QStringList{"y", "z"});
    EXPECT_EQ(tab.version_combo()->currentIndex(), 0);

    // An empty list stays empty at the next refill.
    tab.populate_versions(QStringList{});
    // With no argument the last list is reused; an empty one stays empty rather than reverting to
    // the built-in version.
    tab.populate_versions();
    EXPECT_EQ(tab.version_combo()->count(), 0);
    EXPECT_TRUE(tab.version_combo()->isEnabled());
}

// Plays through the guard, launch, in-game and failure states, checking which controls are enabled
// at each step.
TEST(HomeTab, PlayGuardsStatesAndTheEndOfTheGame) {
    fakes::FakeBackend backend;
    backend.reply("GET", "/versions.json",
                  fakes::Reply::json(200, R"({"versions": ["1.21.1-fabric", "1.20.1"]})"));
    Home home(backend.base_url());
    HomeTab& tab = home.make();
    QPushButton& play = *tab.launch_btn();
    QComboBox& combo = *tab.version_combo();

    // Waiting for the list: without a nickname Play says so, with one it does nothing.
    play.click();
    // Without a nickname Play reports it in the warning colour even before the list arrives.
    EXPECT_EQ(tab.status_lbl()->text(), "❌ Спочатку встановіть нікнейм у вкладці Акаунт!");
    EXPECT_EQ(tab.status_lbl()->styleSheet(), "color: #9e854a;");
    home.box.config.assign("nickname", "Alex");
    tab.status_lbl()->clear();
    // With a nickname but no list yet, Play neither launches nor writes a message.
    play.click();
    EXPECT_TRUE(home.core->launched.empty());
    EXPECT_EQ(tab.status_lbl()->text(), "");

    ASSERT_TRUE(tab_tests::wait_until([&] { return combo.isEnabled(); }));
    combo.setCurrentIndex(1);
    play.click();
    // Index 1 is "1.20.1"; the id, not the text, goes to the launcher.
    ASSERT_EQ(home.core->launched, std::vector<std::string>{"1.20.1"});
    // The launched id is persisted as last_version in config.json.
    EXPECT_EQ(support::read_json_file(home.box.dir / "config.json")["last_version"], "1.20.1");
    EXPECT_FALSE(play.isEnabled());
    EXPECT_FALSE(combo.isEnabled());
    // During a launch both controls are disabled and the bar is shown from 0.
    EXPECT_FALSE(tab.pbar()->isHidden());
    EXPECT_EQ(tab.pbar()->value(), 0);

    home.core->from_thread([](vardeen::LaunchSignals& s) {
        Q_EMIT s.status("Перевірка маніфесту файлів...");
        Q_EMIT s.progress(40);
        Q_EMIT s.progress(250);  // outside the range: the bar stays
    });
    tab_tests::settle();
    EXPECT_EQ(tab.status_lbl()->text(), "Перевірка маніфесту файлів...");
    EXPECT_EQ(tab.pbar()->value(), 40);

    home.core->from_thread([](vardeen::LaunchSignals& s) { Q_EMIT s.finished(true, "В грі"); });
    tab_tests::settle();
    // Success shows a fixed message, ignoring the "В грі" text passed with it.
    EXPECT_EQ(tab.status_lbl()->text(), "Гра запущена!");
    EXPECT_EQ(tab.status_lbl()->styleSheet(), "color: #55f060;");
    EXPECT_TRUE(tab.pbar()->isHidden());
    // Play stays disabled while the game runs.
    EXPECT_FALSE(play.isEnabled());

    // A refill in game enables the selector only.
    tab.populate_versions();
    EXPECT_TRUE(combo.isEnabled());
    EXPECT_FALSE(play.isEnabled());

    // The status text "PLAY" re-enables Play and clears the label instead of being shown.
    home.core->from_thread([](vardeen::LaunchSignals& s) { Q_EMIT s.status("PLAY"); });
    tab_tests::settle();
    EXPECT_TRUE(play.isEnabled());
    EXPECT_EQ(tab.status_lbl()->text(), "");

    // Placeholder-like and empty entries do not launch.
    tab.populate_versions(QStringList{"Версії..."});
    // Only the placeholder text is listed, so no second launch is recorded.
    play.click();
    EXPECT_EQ(home.core->launched.size(), 1U);

    // A failure brings both controls back with the message in red, line breaks kept.
    tab.populate_versions(QStringList{"1.21.1-fabric"});
    play.click();
    ASSERT_EQ(home.core->launched.size(), 2U);
    home.core->from_thread(
        [](vardeen::LaunchSignals& s) { Q_EMIT s.finished(false, "first\nsecond"); });
    tab_tests::settle();
    // The failure message is prefixed with a cross and its newline is preserved.
    EXPECT_EQ(tab.status_lbl()->text(), "❌ first\nsecond");
    EXPECT_EQ(tab.status_lbl()->styleSheet(), "color: #f87171;");
    EXPECT_TRUE(play.isEnabled());
    EXPECT_TRUE(combo.isEnabled());
    EXPECT_TRUE(tab.pbar()->isHidden());
}

// A failure's text comes from servers and the transport: shown as it is, never as markup, and
// broken into lines within the page however long it is.
TEST(HomeTab, FailureTextIsPlainAndWrapsWithinThePage) {
    fakes::FakeBackend backend;
    Home home(backend.base_url());
    HomeTab& tab = home.make();
    // Shown at a fixed size so the label gets a real geometry to measure.
    tab.resize(680, 480);
    tab.show();
    const QString text =
        "<b>Request</b> to https://vardeen.example/vardeen/api.php failed: Failed to connect to "
        "vardeen.example port 443 after 2 ms: Couldn't connect to server "
        "https://vardeen.example/vardeen/a/rather/long/path/without/any/blank/in/it/at/all.json";
    tab.on_launched(false, text);
    tab_tests::settle();
    QLabel& line = *tab.status_lbl();
    EXPECT_EQ(line.text(), "❌ " + text);
    EXPECT_EQ(line.textFormat(), Qt::PlainText);
    // The label must fit horizontally within the tab.
    EXPECT_LE(line.geometry().right(), tab.width());
    EXPECT_GE(line.geometry().left(), 0);
    // The long URL has no blanks, so it must still be broken into at least three lines.
    EXPECT_GE(line.height(), 3 * line.fontMetrics().lineSpacing());
}

TEST(HomeTab, BadgeAndPlayerMenu) {
    fakes::FakeBackend backend;
    Home home(backend.base_url());
    HomeTab& tab = home.make();
    EXPECT_EQ(tab.status_badge()->text(), "⌛ Завантаження...");
    // Without a status report there is no menu at all.
    EXPECT_EQ(tab.build_player_menu(), nullptr) << "nobody known before the first report";
    ASSERT_TRUE(
        tab_tests::wait_until([&] { return tab.status_badge()->text().contains("Онлайн"); }));
    EXPECT_TRUE(tab.status_badge()->text().endsWith("Онлайн: 2/20"));

    QMenu* menu = tab.build_player_menu();
    ASSERT_NE(menu, nullptr);
    const auto actions = menu->actions();
    // A disabled heading followed by one action per player.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "👨‍💻 Гравці онлайн:");
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_EQ(actions[1]->text(), "Alex");
    // The ampersand is doubled so the menu does not treat it as a shortcut marker.
    EXPECT_EQ(actions[2]->text(), "B&&B") << "shown as B&B, not as a shortcut mark";

    // A default ServerStatus counts as offline and clears the known players.
    tab.update_server_status(vardeen::ui::ServerStatus{});
    EXPECT_TRUE(tab.status_badge()->text().endsWith("Офлайн"));
    EXPECT_TRUE(tab.online_players_list().isEmpty());
}

// The badge's tooltip, for a window with room on the badge's right and for one at the screen's
// right edge: shown beside the badge, level with it, and within the screen.
TEST(HomeTab, TheBadgeTipStaysBesideTheBadgeWithinTheScreen) {
    fakes::FakeBackend backend;
    Home home(backend.base_url());
    HomeTab& tab = home.make();
    QLabel& badge = *tab.status_badge();
    ASSERT_TRUE(tab_tests::wait_until([&] { return badge.text().contains("Онлайн"); }));
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    // Clamped so the window fits on small screens.
    tab.resize(std::min(600, room.width()), 420);
    const struct {
        const char* where;
        int x;
        bool on_the_right;
    } rows[] = {
        {"at the screen's left edge", room.left(), true},
        {"at the screen's right edge", room.right() + 1 - tab.width(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        tab.move(row.x, room.top() + 40);
        tab.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
        tab_tests::settle();
        const QRect shown_badge(badge.mapToGlobal(QPoint(0, 0)), badge.size());
        const QPoint inside(badge.width() / 2, badge.height() / 2);
        // A tooltip event at the badge's centre, as a hover would send.
        QHelpEvent hover(QEvent::ToolTip, inside, badge.mapToGlobal(inside));
        QApplication::sendEvent(&badge, &hover);
        QWidget* tip = nullptr;
        // The tooltip is found as a visible top-level window of tooltip type.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->windowType() == Qt::ToolTip && top->isVisible()) {
                tip = top;
            }
        }
        ASSERT_NE(tip, nullptr);
        const QRect place = tip->frameGeometry();
        // Checks the row's premise: the tip plus an 8 px gap fits right of the badge only in the
        // first row.
        EXPECT_EQ(shown_badge.right() + place.width() + 8 < room.right(), row.on_the_right)
            << "the row tests what it says";
        EXPECT_TRUE(room.contains(place));
        EXPECT_FALSE(place.intersects(shown_badge));
        EXPECT_EQ(place.left() > shown_badge.right(), row.on_the_right);
        // In both rows the tip's top is level with the badge's top.
        EXPECT_EQ(place.top(), shown_badge.top());
        QToolTip::hideText();
        // Waits for the tip to close so the next row finds a fresh one.
        ASSERT_TRUE(tab_tests::wait_until([] { return !QToolTip::isVisible(); }));
    }
}

// Quitting while both requests hang: the tab's end abandons them and waits for both workers.
// Left alone, each would end only at its 60 s time-out; the bound is half that, far above what
// a busy machine takes to notice the abandon.
TEST(HomeTab, EndsPromptlyWhileItsRequestsHang) {
    fakes::HttpServer stalled;
    std::atomic<int> waiting{0};
    // Each request is counted and held until the server stops or 60 s pass, then answered with
    // 500.
    stalled.get(".*", [&](const auto&, auto& res) {
        ++waiting;
        stalled.wait_for_stop(60s);
        res.status = 500;
    });
    // The backend (under /vardeen) and the status service share the stalled server, so both
    // requests hang.
    Home home(stalled.url("/vardeen"), stalled.url());
    home.box.environment.document_timeout = 60s;
    home.box.environment.status_timeout = 60s;
    home.make();
    // Both requests are in flight before teardown starts.
    ASSERT_TRUE(tab_tests::wait_until([&] { return waiting == 2; }));
    const auto start = std::chrono::steady_clock::now();
    // Destroying the tab must abandon both requests and join the workers well before the
    // time-outs.
    home.tab.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

}  // namespace
