// Documents from a hostile backend against the pages that turn them into widgets: lists of any
// length build no more than a bounded number of entries, and texts are shown as their characters,
// never as markup.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QStringList>

#include <gtest/gtest.h>

#include "fakes/http_server.hpp"
#include "tab_test_support.hpp"
#include "vardeen/launcher_core.hpp"
#include "vardeen/logging.hpp"
#include "vardeen/ui/tabs/catalogue.hpp"
#include "vardeen/ui/tabs/file_manager.hpp"
#include "vardeen/ui/tabs/home.hpp"
#include "vardeen/ui/tabs/news.hpp"
#include "vardeen/ui/tabs/server_status.hpp"
#include "vardeen/ui/tabs/version_fetcher.hpp"
#include "vardeen/ui/tabs/version_list.hpp"

namespace {

using namespace std::chrono_literals;
using vardeen::ui::TabEnvironment;

// `count` elements made by `element` (given the index), as a JSON array under `key`.
std::string document(const char* key, std::size_t count,
                     const std::function<std::string(std::size_t)>& element) {
    std::string body = std::string("{\"") + key + "\": [";
    for (std::size_t i = 0; i < count; ++i) {
        body += (i == 0 ? "" : ",") + element(i);
    }
    return body + "]}";
}

// Keeps the log lines written while it lives.
class LogCapture {
  public:
    LogCapture()
        : previous_(vardeen::logging::set_sink([this](std::string_view line) {
              const std::lock_guard lock(mutex_);
              lines_.emplace_back(line);
          })) {}
    ~LogCapture() { vardeen::logging::set_sink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool has(const std::string& part) const {
        const std::lock_guard lock(mutex_);
        for (const auto& line : lines_) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    vardeen::logging::Sink previous_;
};

// A page over one document: what it has built once it has settled.
struct Page {
    std::unique_ptr<QObject> owner;
    std::function<bool()> settled;
    std::function<std::size_t()> built;
};

Page news_page(const TabEnvironment& environment) {
    auto tab = std::make_unique<vardeen::ui::NewsTab>(environment);
    auto* raw = tab.get();
    return {std::move(tab), [raw] { return raw->fetcher()->isFinished(); },
            [raw] { return tab_tests::row_widgets(raw->content_layout()).size(); }};
}

Page catalogue_page(const TabEnvironment& environment) {
    auto tab = std::make_unique<vardeen::ui::FileManagerTab>(
        "🧩 МОДИ", environment.app_folder / "mods", "", "mods", environment);
    auto* raw = tab.get();
    return {std::move(tab), [raw] { return raw->held_index_fetchers() == 0 && !raw->list_busy(); },
            [raw] { return tab_tests::row_widgets(raw->content_layout()).size(); }};
}

Page version_selector(const TabEnvironment& environment) {
    auto fetcher = std::make_unique<vardeen::ui::VersionFetcher>(
        environment.api_base + "/versions.json",
        vardeen::ui::FetchOptions{environment.session, environment.document_timeout});
    auto listed = std::make_shared<std::optional<QStringList>>();
    QObject::connect(fetcher.get(), &vardeen::ui::VersionFetcher::finished, fetcher.get(),
                     [listed](const QStringList& versions) { *listed = versions; });
    fetcher->start();
    return {std::move(fetcher), [listed] { return listed->has_value(); },
            [listed] { return static_cast<std::size_t>((*listed)->size()); }};
}

// The home tab's player menu over the status service's first report.
Page player_menu(const TabEnvironment& base) {
    static tab_tests::FakeWindow window;
    TabEnvironment environment = base;
    environment.status_service = environment.api_base;
    environment.community_server = "play.example";
    environment.make_launcher = [] {
        return std::make_unique<vardeen::LauncherCore>(vardeen::LaunchContext{});
    };
    auto tab = std::make_unique<vardeen::ui::HomeTab>(window, environment);
    auto* raw = tab.get();
    return {std::move(tab), [raw] { return !raw->online_players_list().isEmpty(); },
            [raw] {
                const std::unique_ptr<QMenu> menu(raw->build_player_menu());
                return static_cast<std::size_t>(menu->actions().size()) - 1;  // its heading
            }};
}

// 200,000 entries (within the document bound) build no more than each list's bound; the rest is
// logged.
TEST(NetworkDocuments, LongListsBuildABoundedNumberOfEntries) {
    constexpr std::size_t kEntries = 200000;
    const auto quoted = [](std::size_t i) { return "\"" + std::to_string(i) + "\""; };
    const struct {
        const char* path;
        std::string body;
        std::size_t bound;
        Page (*open)(const TabEnvironment&);
    } rows[] = {
        {"/vardeen/news.json", document("news", kEntries, [](std::size_t) { return "{}"; }),
         vardeen::ui::kMaxNewsItems, news_page},
        {"/vardeen/mods/index.json",
         document("files", kEntries,
                  [&](std::size_t i) { return "{\"name\": " + quoted(i) + "}"; }),
         vardeen::ui::kMaxCatalogueCards, catalogue_page},
        {"/vardeen/versions.json", document("versions", kEntries, quoted),
         vardeen::ui::kMaxListedVersions, version_selector},
        {"/vardeen/v2/status/java/play.example",
         "{\"online\": true, \"players\": " +
             document("list", kEntries,
                      [&](std::size_t i) { return "{\"name\": " + quoted(i) + "}"; }) +
             "}",
         vardeen::ui::kMaxListedPlayers, player_menu},
    };
    for (const auto& row : rows) {
        fakes::HttpServer server;
        // Sent as it is: compressing megabytes could outlast the page's wait for data.
        server.get(row.path, [&](const auto&, auto& res) {
            res.set_content(row.body, "application/octet-stream");
        });
        const LogCapture log;
        tab_tests::Sandbox box;
        box.environment.api_base = server.url("/vardeen");
        const Page page = row.open(box.environment);
        // A generous limit: a thousand cards take a while in a sanitised build.
        ASSERT_TRUE(tab_tests::wait_until(page.settled, 180s)) << row.path;
        tab_tests::settle();
        tab_tests::settle();
        EXPECT_EQ(page.built(), row.bound) << row.path;
        EXPECT_TRUE(log.has(std::to_string(kEntries - row.bound) + " more were dropped"))
            << row.path;
    }
}

// Markup, a picture from a local file and line breaks in texts from the network: each label
// shows the characters it was sent, nothing is loaded and the card keeps its width.
TEST(NetworkDocuments, TextsAreShownAsTheirCharacters) {
    tab_tests::Sandbox box;
    const std::string picture = (box.dir / "local.png").string();
    QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(picture));
    const std::string image = "<img src='" + picture + "' width=3000>";
    const std::string lines = "<b>bold</b>\\nsecond line";  // as written in JSON
    const QString shown_lines = "<b>bold</b>\nsecond line";
    const struct {
        const char* path;
        std::string body;
        Page (*open)(const TabEnvironment&);
        QStringList texts;
    } rows[] = {
        {"/vardeen/news.json",
         R"({"news": [{"tag": "<i>t</i>", "title": ")" + image + R"(", "body": ")" + lines +
             R"("}]})",
         news_page,
         {"[<i>t</i>]  ", "📰 " + QString::fromStdString(image), shown_lines}},
        {"/vardeen/mods/index.json",
         R"({"files": [{"name": "<u>x<u>.jar", "size": ")" + image + R"("}]})",
         catalogue_page,
         {"<u>x<u>.jar", QString::fromStdString(image)}},
    };
    for (const auto& row : rows) {
        fakes::HttpServer server;
        server.get(row.path,
                   [&](const auto&, auto& res) { res.set_content(row.body, "application/json"); });
        box.environment.api_base = server.url("/vardeen");
        const Page page = row.open(box.environment);
        ASSERT_TRUE(tab_tests::wait_until(page.settled)) << row.path;
        tab_tests::settle();
        tab_tests::settle();
        const auto labels = page.owner->findChildren<QLabel*>();
        for (const QString& text : row.texts) {
            const auto found = std::find_if(labels.begin(), labels.end(), [&](const QLabel* label) {
                return label->text() == text;
            });
            ASSERT_NE(found, labels.end()) << text.toStdString();
            const QLabel& label = **found;
            EXPECT_EQ(label.textFormat(), Qt::PlainText) << text.toStdString();
            // Far below the width the picture would take.
            EXPECT_LT(label.parentWidget()->minimumSizeHint().width(), 1500) << text.toStdString();
            if (text.contains('\n')) {
                EXPECT_GE(label.sizeHint().height(), 2 * label.fontMetrics().lineSpacing())
                    << "line breaks stay lines";
            }
        }
    }
}

}  // namespace
