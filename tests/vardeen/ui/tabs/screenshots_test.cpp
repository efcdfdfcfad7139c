// Pictures of the filled pages for review, saved into screenshots/ under the working directory:
// tab_<id>.png for the home, account and settings pages, tab_home_versions.png and
// tab_home_players.png for the home page's pop-ups, tab_home_tooltip.png for the badge's tooltip
// over the window and tab_home_tooltip_right_edge.png for it in a window at the screen's right
// edge, dialog_update_notes.png for the update offer with long notes, tab_home_failure.png for a
// failed launch, tab_versions.png for the installed versions manager, dialog_delete_version.png for
// its confirmation, and min_<id>.png for the home and settings pages at the window's minimum size
// (settings scrolled to its end). Run under a real display server (the TabScreenshots test:
// xvfb-run with QT_QPA_PLATFORM=xcb) or offscreen.

#include <filesystem>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QToolTip>

#include <gtest/gtest.h>

#include "fakes/fake_backend.hpp"
#include "fakes/http_server.hpp"
#include "tab_test_support.hpp"
#include "vardeen/launcher_core.hpp"
#include "vardeen/ui/main_window.hpp"
#include "vardeen/ui/sidebar.hpp"
#include "vardeen/ui/tabs/confirm_dialog.hpp"
#include "vardeen/ui/tabs/factory.hpp"
#include "vardeen/ui/tabs/home.hpp"
#include "vardeen/ui/tabs/settings.hpp"
#include "vardeen/ui/update_dialog.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Screenshots, FilledPages) {
    fakes::FakeBackend backend;
    backend.reply(
        "GET", "/versions.json",
        fakes::Reply::json(200, R"({"versions": ["1.21.1-fabric", "1.20.1", "1.19.4"]})"));
    fakes::HttpServer status;
    status.get("/v2/status/java/play.example", [](const auto&, auto& res) {
        res.set_content(R"({"online": true, "players": {"online": 3, "max": 100,
                            "list": [{"name_raw": "Alex"}, {"name_raw": "Steve"}, {"name": "Mira"}]}})",
                        "application/json");
    });
    tab_tests::Sandbox box;
    box.config.assign("nickname", "Alex");
    box.config.assign("ram", 6144);
    box.config.assign("jvm_args", "-XX:+UseG1GC");
    fs::create_directories(box.versions() / "1.21.1-fabric");
    fs::create_directories(box.versions() / "1.20.1");
    box.environment.api_base = backend.base_url();
    box.serve_window(status.url());
    box.environment.status_interval = 60s;

    // The removal's confirmation, pictured as the versions manager asks it, then declined.
    bool dialog_shown = false;
    box.environment.confirm = [&](QWidget* parent, const QString& title, const QString& text) {
        vardeen::ui::CustomConfirmDialog dialog(title, text, parent);
        dialog.show();
        dialog_shown = QTest::qWaitForWindowExposed(&dialog, tab_tests::kWindowWaitMs);
        tab_tests::settle();
        EXPECT_TRUE(tab_tests::save_picture(dialog.grab(), "dialog_delete_version"));
        return false;
    };

    const auto tabs = vardeen::ui::launcher_tab_factory(box.environment);
    const auto window = tab_tests::revealed_window(*tabs, box.config);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    auto* home = dynamic_cast<vardeen::ui::HomeTab*>(window->tab_home());
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(tab_tests::wait_until([&] {
        return home->version_combo()->count() == 3 &&
               home->status_badge()->text().contains("Онлайн");
    }));
    const auto page = [&](const char* id) {
        window->sidebar()->set_active(id);
        tab_tests::settle();
        EXPECT_TRUE(tab_tests::save_picture(window->grab(), std::string("tab_") + id)) << id;
    };

    page("home");
    // The version selector's open list and the badge's player list, each a pop-up of its own,
    // pictured while it shows.
    QComboBox& combo = *home->version_combo();
    QPixmap list_picture;
    QPixmap list_open;
    ASSERT_TRUE(tab_tests::while_shown([&] { combo.showPopup(); },
                                       [&]() -> QWidget* {
                                           QWidget* list = combo.view()->window();
                                           return list->isVisible() ? list : nullptr;
                                       },
                                       [&](QWidget& list) {
                                           list_picture = list.grab();
                                           list_open = tab_tests::on_screen(*window);
                                       }));
    EXPECT_TRUE(tab_tests::save_picture(list_picture, "tab_home_versions"));
    EXPECT_TRUE(tab_tests::save_picture(list_open, "tab_home_versions_open"));
    combo.hidePopup();
    const std::unique_ptr<QMenu> players(home->build_player_menu());
    ASSERT_NE(players, nullptr);
    QPixmap players_picture;
    ASSERT_TRUE(tab_tests::while_shown(
        [&] {
            players->popup(
                home->status_badge()->mapToGlobal(home->status_badge()->rect().bottomLeft()));
        },
        [&]() -> QWidget* { return players->isVisible() ? players.get() : nullptr; },
        [&](QWidget& menu) { players_picture = menu.grab(); }));
    EXPECT_TRUE(tab_tests::save_picture(players_picture, "tab_home_players"));
    players->hide();

    // The badge's tooltip, pictured with what lies around it on the screen, first over the
    // window, then in the smallest window at the screen's right edge, where the tip has no room
    // on the badge's right. The tip closes itself (its timer, a late event of the window system
    // after the move): it is shown again until a picture holds it.
    QLabel& badge = *home->status_badge();
    const QPoint inside(badge.width() / 2, badge.height() / 2);
    const auto hover_badge = [&] {
        QHelpEvent hover(QEvent::ToolTip, inside, badge.mapToGlobal(inside));
        QApplication::sendEvent(&badge, &hover);
    };
    QPixmap tip_picture;
    ASSERT_TRUE(tab_tests::while_shown(hover_badge, tab_tests::shown_tooltip, [&](QWidget&) {
        tip_picture = tab_tests::on_screen(*window);
    }));
    EXPECT_TRUE(tab_tests::save_picture(tip_picture, "tab_home_tooltip"));
    QToolTip::hideText();

    const QRect normal_place = window->geometry();
    const QRect room = window->screen()->availableGeometry();
    window->resize(window->minimumSize());
    window->move(room.right() + 1 - window->frameGeometry().width(), window->y());
    ASSERT_TRUE(tab_tests::wait_until([&] { return !QToolTip::isVisible(); }));
    tab_tests::settle();
    QRect edge_tip;
    ASSERT_TRUE(tab_tests::while_shown(hover_badge, tab_tests::shown_tooltip, [&](QWidget& tip) {
        edge_tip = tip.frameGeometry();
        tip_picture = tab_tests::on_screen(*window);
    }));
    EXPECT_TRUE(room.contains(edge_tip));
    EXPECT_TRUE(tab_tests::save_picture(tip_picture, "tab_home_tooltip_right_edge"));
    QToolTip::hideText();
    window->setGeometry(normal_place);
    tab_tests::settle();

    // The update offer with notes longer than their box.
    vardeen::ui::CustomUpdateDialog update(
        {{"version", "1.2.0"},
         {"changelog",
          "- Виправлено завантаження модів\n- Новий вигляд сторінки новин\n- Дуже довгий рядок "
          "змін без пробілів: https://tremwick.example/changelog/2026/12/17/"
          "the-very-long-release-notes-address-that-does-not-fit-anywhere.html\n- Ще один "
          "пункт\n- І ще один пункт\n- І ще\n- І ще\n- І ще\n- Останній пункт"}},
        window.get());
    update.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&update, tab_tests::kWindowWaitMs));
    tab_tests::settle();
    EXPECT_TRUE(update.changelog_box()->verticalScrollBar()->isVisible());
    EXPECT_TRUE(tab_tests::save_picture(update.grab(), "dialog_update_notes"));
    update.hide();

    // A failed launch: the transport's long text wraps within the page.
    home->on_launched(
        false,
        QStringLiteral(
            "Request to https://vardeen.example/vardeen/api.php failed: Failed to connect to "
            "vardeen.example port 443 after 2 ms: Couldn't connect to server; "
            "https://vardeen.example/vardeen/a/rather/long/path/without/any/blank/in/it.json"));
    tab_tests::settle();
    EXPECT_TRUE(tab_tests::save_picture(window->grab(), "tab_home_failure"));

    page("account");

    // The installed versions manager in view, then its removal asked and declined.
    auto* settings = window->findChild<vardeen::ui::SettingsTab*>("settings");
    ASSERT_NE(settings, nullptr);
    window->sidebar()->set_active("settings");
    auto* scroll = settings->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    scroll->ensureWidgetVisible(settings->refresh_vm_btn()->parentWidget(), 0, 0);
    tab_tests::settle();
    EXPECT_TRUE(tab_tests::save_picture(window->grab(), "tab_versions"));
    const auto rows = tab_tests::row_widgets(settings->ver_list_layout());
    ASSERT_EQ(rows.size(), 2U);
    auto* remove = rows[1]->findChild<QPushButton*>();
    ASSERT_NE(remove, nullptr);
    remove->click();
    EXPECT_TRUE(dialog_shown);
    EXPECT_TRUE(fs::is_directory(box.versions() / "1.20.1"));
    EXPECT_TRUE(fs::is_directory(box.versions() / "1.21.1-fabric"));

    const QSize normal = window->size();
    window->resize(window->width(), 1250);  // the whole settings page
    page("settings");

    // The smallest window: every control of a page is in view or can be scrolled to.
    window->resize(window->minimumSize());
    window->sidebar()->set_active("home");
    tab_tests::settle();
    EXPECT_TRUE(tab_tests::save_picture(window->grab(), "min_home"));
    window->sidebar()->set_active("settings");
    tab_tests::settle();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    tab_tests::settle();
    EXPECT_TRUE(tab_tests::save_picture(window->grab(), "min_settings"));
    window->resize(normal);
}

}  // namespace
