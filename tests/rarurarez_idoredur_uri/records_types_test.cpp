// The public records: dates, launch options, callbacks, profiles and the news feeds.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {
namespace {

using namespace std::chrono;

TEST(RecordsTypesTest, DateTimeParsing) {
    struct Case {
        std::string text;
        std::string written;
    };
    // Accepted inputs paired with their written form. Z becomes +00:00, -0530 becomes -05:30, and
    // +02 becomes +02:00. Fractions are written with six digits, so .436 becomes .436000 and nine
    // digits are cut to six. A space separator or missing seconds still parse, and a bare date
    // means midnight. Without an offset, none is written.
    const std::vector<Case> accepted = {
        {"2024-08-08T08:24:39+00:00", "2024-08-08T08:24:39+00:00"},
        {"2021-07-29T07:27:54Z", "2021-07-29T07:27:54+00:00"},
        {"2013-09-19T15:52:37+02:00", "2013-09-19T15:52:37+02:00"},
        {"2013-09-19T15:52:37-0530", "2013-09-19T15:52:37-05:30"},
        {"2013-09-19T15:52:37+02", "2013-09-19T15:52:37+02:00"},
        {"2023-01-17T07:10:31.436+00:00", "2023-01-17T07:10:31.436000+00:00"},
        {"2023-01-17T07:10:31.123456789", "2023-01-17T07:10:31.123456"},
        {"2024-02-29 23:59", "2024-02-29T23:59:00"},
        {"2024-03-05", "2024-03-05T00:00:00"},
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DateTime::parse(c.text).to_string(), c.written);
    }
    // Rejected inputs include an impossible date, month 13, hour 24, minute 60, a two-digit year,
    // offset +25, a trailing space, a wrong separator, an hour alone and a trailing dot.
    for (const std::string bad :
         {"", "2024-02-30T00:00:00", "2023-13-01", "2024-03-05T24:00:00", "2024-03-05T10:60",
          "24-03-05", "2024-03-05T10:00:00+25:00", "2024-03-05T10:00:00 ", "2024-03-05X10:00",
          "2024-03-05T10", "2024-03-05T10:00:00.", "yesterday"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(DateTime::parse(bad), InvalidValueError);
        // try_parse rejects the same texts but returns an empty optional instead of throwing.
        EXPECT_FALSE(DateTime::try_parse(bad).has_value());
    }
}

TEST(RecordsTypesTest, DateTimeKeepsItsOffset) {
    const auto east = DateTime::parse("2024-08-08T10:24:39+02:00");
    const auto utc = DateTime::parse("2024-08-08T08:24:39Z");
    // Equality compares the wall-clock time and the offset. utc() converts 10:24 at +02:00 to
    // 08:24, so both values give the same instant.
    EXPECT_NE(east, utc);              // different wall clocks...
    EXPECT_EQ(east.utc(), utc.utc());  // ...one instant
    EXPECT_EQ(east.offset, minutes(120));
    // Without an offset there is no instant, so utc() is empty.
    EXPECT_FALSE(DateTime::parse("2024-08-08T08:24:39").utc().has_value());
    EXPECT_FALSE(DateTime::local_epoch().offset.has_value());
}

TEST(RecordsTypesTest, CalendarDates) {
    EXPECT_EQ(parse_calendar_date("2024-03-05"), year_month_day(year(2024), March, day(5)));
    // Only the bare date form is accepted, and 2023 has no 29 February.
    EXPECT_THROW(parse_calendar_date("2024-03-05T00:00:00"), InvalidValueError);
    EXPECT_THROW(parse_calendar_date("2023-02-29"), InvalidValueError);

    // NewsEntry::date() reads its text through the same calendar-date parsing.
    const NewsEntry entry(Json{{"date", "2024-03-05"}});
    EXPECT_EQ(entry.date(), year_month_day(year(2024), March, day(5)));
}

TEST(RecordsTypesTest, MinecraftOptionsKeepAbsentApartFromNull) {
    MinecraftOptions options;
    EXPECT_EQ(options.json(), Json::object());
    // Each setter returns the options object, so the calls chain. An empty token is stored as
    // present.
    options.set_username("Steve")
        .set_uuid("u")
        .set_token("")
        .set_customResolution(true)
        .set_resolutionWidth("1280")
        .set_jvmArguments({"-Xmx2G"})
        .set_quickPlayPath(std::nullopt);
    EXPECT_EQ(options.username(), "Steve");
    EXPECT_EQ(options.token(), "");
    EXPECT_EQ(options.resolutionWidth(), "1280");
    EXPECT_EQ(options.jvmArguments(), std::vector<std::string>{"-Xmx2G"});
    EXPECT_EQ(options.customResolution(), true);
    EXPECT_FALSE(options.demo().has_value());
    // Null reads as absent, yet the key is there, in the order it was set.
    EXPECT_FALSE(options.quickPlayPath().has_value());
    // contains() treats a null value as absent, while the raw json() still has the key.
    EXPECT_FALSE(options.contains("quickPlayPath"));
    EXPECT_TRUE(options.json().contains("quickPlayPath"));
    // Keys appear in the order the setters were called, not sorted.
    EXPECT_EQ(options.json().dump(),
              R"({"username":"Steve","uuid":"u","token":"","customResolution":true,)"
              R"("resolutionWidth":"1280","jvmArguments":["-Xmx2G"],"quickPlayPath":null})");
    // An empty text is present.
    options.set_quickPlayPath("");
    EXPECT_EQ(options.quickPlayPath(), "");
}

TEST(RecordsTypesTest, CallbackDictSkipsMissingEntries) {
    std::vector<std::string> statuses;
    CallbackDict callbacks;
    callbacks.setStatus = [&](const std::string& text) { statuses.push_back(text); };
    // Report calls without a matching callback set do nothing: here only setStatus is set, so the
    // progress and max reports are dropped.
    callbacks.report_status("Download a.jar");
    callbacks.report_progress(3);
    callbacks.report_max(10);
    EXPECT_EQ(statuses, std::vector<std::string>{"Download a.jar"});

    int max = 0;
    CallbackDict only_max;
    // The reverse case: only setMax is set, so the status report is ignored and the max of 7
    // arrives.
    only_max.setMax = [&](int value) { max = value; };
    only_max.report_status("ignored");
    only_max.report_max(7);
    EXPECT_EQ(max, 7);
}

TEST(RecordsTypesTest, VanillaLauncherProfile) {
    VanillaLauncherProfile latest;
    // Each setter given std::nullopt still adds its key with a null value: name and versionType
    // plus five nulls give 7 keys.
    latest.set_name("Latest release")
        .set_versionType("latest-release")
        .set_version(std::nullopt)
        .set_gameDirectory(std::nullopt)
        .set_javaExecutable(std::nullopt)
        .set_javaArguments(std::nullopt)
        .set_customResolution(std::nullopt);
    EXPECT_FALSE(latest.version().has_value());
    EXPECT_EQ(latest.json().size(), 7u);

    VanillaLauncherProfile custom;
    custom.set_versionType("custom").set_version("1.21.1").set_customResolution(
        VanillaLauncherProfileResolution(720, 1280));
    EXPECT_EQ(custom.customResolution()->height(), 720);
    EXPECT_EQ(custom.customResolution()->width(), 1280);
    EXPECT_EQ(custom.json()["customResolution"].dump(), R"({"height":720,"width":1280})");
    EXPECT_FALSE(custom.name().has_value());
}

TEST(RecordsTypesTest, NewsFeedsAsRead) {
    // The feed text includes "tag", a key no accessor reads, to show it survives in the entry's
    // json().
    const MinecraftNews news(Json::parse(R"({"version": 1, "entries": [{
        "title": "T", "category": "Minecraft: Java Edition", "date": "2024-03-05", "text": "x",
        "playPageImage": {"title": "p", "url": "/p.png"},
        "newsPageImage": {"title": "n", "url": "/n.png", "dimensions": {"width": 1280, "height": 720}},
        "readMoreLink": "https://r", "newsType": ["News", "Java"], "id": "abc", "tag": "kept"}]})"));
    EXPECT_EQ(news.version(), 1);
    const auto entry = news.entries().at(0);
    // Nested records chain through accessors down to the image dimensions.
    EXPECT_EQ(entry.newsPageImage().dimensions().height(), 720);
    EXPECT_EQ(entry.newsType(), (std::vector<std::string>{"News", "Java"}));
    EXPECT_EQ(entry.json()["tag"], "kept");

    // A patch-notes entry without a date reads without error, and its image and type come back as
    // written.
    const JavaPatchNotes notes(Json::parse(R"({"version": 1, "entries": [{"title": "Minecraft 1.21",
        "type": "release", "version": "1.21", "image": {"url": "/i.png", "title": "i"},
        "body": "<p>b</p>", "contentPath": "/c.json"}]})"));
    EXPECT_EQ(notes.entries().at(0).image().url(), "/i.png");
    EXPECT_EQ(notes.entries().at(0).type(), "release");
}

}  // namespace
}  // namespace rarurarez_idoredur_uri
