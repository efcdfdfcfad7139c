/*
 * Tests the news and patch-note fetchers against a fake HTTP server on loopback. The fixture
 * points the vendor_news setting at that server for the length of each test and puts the earlier
 * settings back afterwards. Each test registers a body and status for a feed path before it calls
 * get_minecraft_news or get_java_patch_notes. The checks cover date conversion, the raw JSON
 * handed back, the user-agent header sent, and which exception each unreadable feed raises.
 */
#include "rarurarez_idoredur_uri/news.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/http_server.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"

namespace rarurarez_idoredur_uri {
namespace {

using namespace std::chrono;

// The vendor's launcher-content host on loopback, serving one body per feed.
class NewsTest : public ::testing::Test {
  protected:
    // set_service_settings replaces the current settings, so every fetch made by the test reaches
    // the fake server through vendor_news.
    NewsTest() {
        server_.raw().set_keep_alive_max_count(1);  // no idle connection to wait for at the end
        ServiceSettings settings = service_settings();
        settings.vendor_news = server_.url();
        set_service_settings(settings);
    }
    // Without this restore, later tests would keep using a server that no longer exists.
    ~NewsTest() override { set_service_settings(previous_); }

    // Registers a handler that answers each GET on path with body and status. The tests call it
    // again for the same path to change the answer between fetches.
    void serve(const std::string& path, std::string body, int status = 200) {
        server_.get(path, [body = std::move(body), status](const httplib::Request&,
                                                           httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/json");
        });
    }

    // Member initialisers run before the constructor body, so this holds the settings from before
    // the test changed them.
    ServiceSettings previous_ = service_settings();
    fakes::HttpServer server_;
};

// Fills every key a news entry uses and adds "extra", so the test can see that a key nobody reads
// still comes back in json().
const std::string kEntry = R"({"title": "Caves", "category": "Minecraft: Java Edition",
    "date": "2024-03-05", "text": "Deeper.", "playPageImage": {"title": "p", "url": "/p.png"},
    "newsPageImage": {"title": "n", "url": "/n.png", "dimensions": {"width": 1280, "height": 720}},
    "readMoreLink": "https://example.org/caves", "newsType": ["News page"], "id": "caves-1",
    "extra": 1.5})";

TEST_F(NewsTest, ConvertsEveryDateOfTheNews) {
    const std::string body = R"({"version": 1, "entries": [)" + kEntry + "]}";
    serve("/news.json", body);
    const MinecraftNews news = get_minecraft_news();
    ASSERT_EQ(news.entries().size(), 1u);
    // The text "2024-03-05" is converted into a calendar date; it is not kept as a string.
    EXPECT_EQ(news.entries()[0].date(), year_month_day(year(2024), March, day(5)));
    EXPECT_EQ(news.json(), Json::parse(body));  // other values and unknown keys as sent
    EXPECT_EQ(server_.last_request().header("user-agent"), get_user_agent());
}

// Each case serves a bad feed and expects a specific exception. "second entry bad" shows that
// every entry's date is checked, not only the first. "not JSON" shows that the 503 body surfaces
// as a JSON parse error.
TEST_F(NewsTest, RefusesFeedsItCannotRead) {
    struct Case {
        std::string name;
        std::string body;
        int status;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"date with a time", R"({"entries": [{"date": "2024-03-05T10:00:00"}]})", 200,
         [] { EXPECT_THROW(get_minecraft_news(), InvalidValueError); }},
        {"second entry bad", R"({"entries": [{"date": "2024-03-05"}, {"date": "05.03.2024"}]})",
         200, [] { EXPECT_THROW(get_minecraft_news(), InvalidValueError); }},
        {"no date", R"({"entries": [{"title": "x"}]})", 200,
         [] { EXPECT_THROW(get_minecraft_news(), MissingKeyError); }},
        {"no entries", R"({"version": 1})", 200,
         [] { EXPECT_THROW(get_minecraft_news(), MissingKeyError); }},
        {"not JSON", "<html>Service Unavailable</html>", 503,
         [] { EXPECT_THROW(get_minecraft_news(), nlohmann::json::parse_error); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve("/news.json", c.body, c.status);
        c.check();
    }
    // After the failures, an empty entries list is accepted, so zero entries is not an error.
    serve("/news.json", R"({"version": 1, "entries": []})");
    EXPECT_EQ(get_minecraft_news().json(), Json::parse(R"({"version": 1, "entries": []})"));
}

TEST_F(NewsTest, HandsOverThePatchNotesAsSent) {
    const std::string body = R"({"version": 1, "entries": [{"title": "Minecraft 1.21.1",
        "type": "release", "version": "1.21.1", "image": {"url": "/i.png", "title": "i"},
        "body": "<p>Fixes</p>", "contentPath": "1.21.1.json", "date": "2024-08-08T12:00:00Z"}],
        "unknown": null})";
    serve("/javaPatchNotes.json", body);
    // Comparing dump() texts checks key order as well as values. A date with a time, which news
    // rejects, passes here.
    EXPECT_EQ(get_java_patch_notes().json().dump(), Json::parse(body).dump());
    EXPECT_EQ(server_.last_request().header("user-agent"), get_user_agent());

    // A 500 status with a non-JSON body also ends in a parse error.
    serve("/javaPatchNotes.json", "not json", 500);
    EXPECT_THROW(get_java_patch_notes(), nlohmann::json::parse_error);
}

}  // namespace
}  // namespace rarurarez_idoredur_uri
