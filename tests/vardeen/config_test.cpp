/*
 * Tests Config together with resolve_app_folder. The tests cover defaults when no file exists, the
 * exact bytes save writes, loading of files that are odd or unreadable, and how a saved
 * install_path leads the next start back to the same folder. They also check that failed saves are
 * printed without throwing, keep the in-memory values and leave the old file intact, and that each
 * key is read or written whole while another thread writes it. As these tests use them, assign
 * changes memory only, while set also saves every key, including values assigned earlier.
 */
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/json.hpp"
#include "test_paths.hpp"
#include "vardeen/config.hpp"
#include "vardeen/constants.hpp"

namespace {

namespace fs = std::filesystem;
using support::Json;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;
using vardeen::Config;

// The file always sits inside the folder, which is how a start pairs the two.
Config load_from(const fs::path& folder) {
    return Config::load(folder, folder / "config.json");
}

// Requires lowercase hex, the version digit 4 and a variant digit of 8, 9, a or b. A non-string
// value fails instead of throwing.
bool is_uuid4(const Json& value) {
    static const std::regex pattern(
        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return value.is_string() && std::regex_match(value.get<std::string>(), pattern);
}

// Loading creates the folder but no file, so each load without a file draws its own uuid; that is
// why the two loads differ. install_path defaults to the folder itself. get returns null for an
// unknown key, or the fallback when one is passed.
TEST(Config, DefaultsInTableOrderWithAFreshUuid) {
    const TempDir tmp;
    const Config first = load_from(tmp / "data");
    const Config second = load_from(tmp / "data");
    EXPECT_TRUE(fs::is_directory(tmp / "data"));
    EXPECT_FALSE(fs::exists(tmp / "data" / "config.json")) << "loading never writes";

    EXPECT_EQ(first.get("nickname"), "");
    EXPECT_TRUE(is_uuid4(first.get("uuid"))) << first.get("uuid");
    EXPECT_NE(first.get("uuid"), second.get("uuid"));
    EXPECT_EQ(first.get("ram"), 4096);
    EXPECT_EQ(first.get("fullscreen"), false);
    EXPECT_EQ(first.get("close_on_launch"), true);
    EXPECT_EQ(first.get("jvm_args"), "");
    EXPECT_EQ(first.get("install_path"), (tmp / "data").string());
    EXPECT_EQ(first.get("is_setup_complete"), false);
    EXPECT_EQ(first.get("last_version"), "");
    EXPECT_EQ(first.get("missing"), nullptr);
    EXPECT_EQ(first.get("missing", 7), 7);
}

TEST(Config, WritesTheGoldenFileByteForByte) {
    const TempDir tmp;
    Config config(tmp.path(), tmp / "config.json");
    config.assign("nickname", "\u0421\u0442\u0456\u0432");
    config.assign("uuid", "0b7c2f1e-5d3a-4c8e-9f10-2a3b4c5d6e7f");
    config.assign("ram", 8192);
    config.assign("fullscreen", true);
    config.assign("close_on_launch", false);
    config.assign("jvm_args", "-XX:+UseG1GC \"q\"\t/x\\y");
    config.assign("install_path", "D:\\Games\\Vardeen");
    config.assign("is_setup_complete", Json::parse(R"([1, {"a": 2.5, "b": []}, {}])"));
    config.assign("last_version", "1.21.1 \U0001F600\x7f\x01\b\f\n\r");
    // A key outside the table is missing from the golden text below, yet get still returns it
    // afterwards.
    config.assign("not_in_the_file", "kept in memory");
    config.save();

    const std::string golden =
        "{\r\n"
        "    \"nickname\": \"\\u0421\\u0442\\u0456\\u0432\",\r\n"
        "    \"uuid\": \"0b7c2f1e-5d3a-4c8e-9f10-2a3b4c5d6e7f\",\r\n"
        "    \"ram\": 8192,\r\n"
        "    \"fullscreen\": true,\r\n"
        "    \"close_on_launch\": false,\r\n"
        "    \"jvm_args\": \"-XX:+UseG1GC \\\"q\\\"\\t/x\\\\y\",\r\n"
        "    \"install_path\": \"D:\\\\Games\\\\Vardeen\",\r\n"
        "    \"is_setup_complete\": [\r\n"
        "        1,\r\n"
        "        {\r\n"
        "            \"a\": 2.5,\r\n"
        "            \"b\": []\r\n"
        "        },\r\n"
        "        {}\r\n"
        "    ],\r\n"
        "    \"last_version\": \"1.21.1 \\ud83d\\ude00\\u007f\\u0001\\b\\f\\n\\r\"\r\n"
        "}";
    EXPECT_EQ(read_text(tmp / "config.json"), golden);
    EXPECT_EQ(config.get("not_in_the_file"), "kept in memory");
}

// The inner scope ends before the reload. set saved the whole map, so the reloaded file also holds
// the nickname that was only assigned.
TEST(Config, NonAsciiTextsRoundTrip) {
    const TempDir tmp;
    const std::string nickname = "\u0404\u0432\u0433\u0435\u043d \U0001F3AE\U0001F600";
    const std::string path = "/home/\u043e\u043b\u044f/\u0406\u0433\u0440\u0438";
    {
        Config config = load_from(tmp.path());
        config.assign("nickname", nickname);
        config.set("install_path", path);
    }
    const Config reloaded = load_from(tmp.path());
    EXPECT_EQ(reloaded.get("nickname"), nickname);
    EXPECT_EQ(reloaded.get("install_path"), path);
}

// Values in the file replace defaults whatever their JSON type: ram stays the string "8192" and
// nickname stays null. The unknown key "extra" is dropped, and absent keys keep their defaults,
// including a fresh uuid that save then persists.
TEST(Config, TakesPresentKeysOfAnyTypeAndDropsUnknownOnes) {
    const TempDir tmp;
    write_text(tmp / "config.json",
               R"({"extra": {"x": 1}, "ram": "8192", "nickname": null, "last_version": 1.5})");
    Config config = load_from(tmp.path());
    EXPECT_EQ(config.get("ram"), "8192");
    EXPECT_EQ(config.get("nickname"), nullptr);
    EXPECT_EQ(config.get("last_version"), 1.5);
    EXPECT_EQ(config.get("extra"), nullptr);
    EXPECT_EQ(config.get("close_on_launch"), true);
    EXPECT_TRUE(is_uuid4(config.get("uuid")));
    const Json uuid = config.get("uuid");

    config.save();
    const Json written = Json::parse(read_text(tmp / "config.json"));
    std::vector<std::string> keys;
    for (const auto& item : written.items()) {
        keys.push_back(item.key());
    }
    // The written keys follow kConfigKeys exactly, although the source file listed them in another
    // order.
    EXPECT_EQ(keys,
              std::vector<std::string>(vardeen::kConfigKeys.begin(), vardeen::kConfigKeys.end()));
    EXPECT_EQ(written["ram"], "8192");
    EXPECT_EQ(written["nickname"], nullptr);
    EXPECT_EQ(written["last_version"], 1.5);
    EXPECT_EQ(written["uuid"], uuid);
}

// Each bad file leaves every default in place, and loading leaves the file byte-identical.
// Trailing content after a valid document counts as unreadable, and so does a directory named
// config.json.
TEST(Config, UnreadableFilesLeaveTheDefaults) {
    const struct {
        const char* name;
        const char* content;
    } cases[] = {
        {"not JSON", "{\"nickname\": \"Steve\""},
        {"an array", R"([{"nickname": "Steve"}])"},
        {"empty", ""},
        {"invalid UTF-8", "{\"nickname\": \"St\xff\"}"},
        {"two documents", R"({"nickname": "Steve"} {})"},
    };
    for (const auto& c : cases) {
        const TempDir tmp;
        write_text(tmp / "config.json", c.content);
        const Config config = load_from(tmp.path());
        EXPECT_EQ(config.get("nickname"), "") << c.name;
        EXPECT_EQ(read_text(tmp / "config.json"), c.content) << c.name;
    }
    const TempDir tmp;
    fs::create_directories(tmp / "config.json");
    EXPECT_EQ(load_from(tmp.path()).get("ram"), 4096);
}

// One start of a launcher whose executable lies in `exe`: its data folder and settings.
struct Start {
    fs::path folder;
    Config config;
};

// Mimics a launcher start: it resolves the data folder from the executable's folder, then loads
// the settings kept there.
Start start_in(const fs::path& exe) {
    fs::path folder = vardeen::resolve_app_folder(exe);
    Config config = load_from(folder);
    return {std::move(folder), std::move(config)};
}

// This compares paths by filesystem identity, so a trailing "/" does not matter. The error_code
// overload returns false instead of throwing when a path does not exist.
bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ignored;
    return fs::equivalent(a, b, ignored);
}

// An executable folder named "bin" too: what a start saves must bring the next start back to the
// same folder, although a stored ".../bin" stands for its parent.
TEST(Config, SavedSettingsKeepFolderAndValuesAcrossRestarts) {
    // "bin" and "BIN" are last components that a stored path would read as the parent. The save
    // must therefore write a form that still names this folder.
    for (const char* name : {"exe", "bin", "BIN"}) {
        SCOPED_TRACE(name);
        const TempDir tmp;
        const fs::path exe = tmp / "Vardeen" / name;
        fs::create_directories(exe);

        // set saves into exe/config.json, and the ram assigned just before goes along with it.
        Start first = start_in(exe);
        first.config.assign("ram", 8192);
        first.config.set("nickname", "Mykola");

        Start second = start_in(exe);
        EXPECT_TRUE(same_folder(second.folder, exe)) << second.folder;
        second.config.assign("last_version", "1.21.1");
        second.config.save();

        const Start third = start_in(exe);
        EXPECT_TRUE(same_folder(third.folder, exe)) << third.folder;
        EXPECT_EQ(third.config.get("uuid"), first.config.get("uuid"));
        EXPECT_EQ(third.config.get("ram"), 8192);
        EXPECT_EQ(third.config.get("nickname"), "Mykola");
        EXPECT_EQ(third.config.get("last_version"), "1.21.1");
        // Nothing may be written into the parent, even for a folder named bin.
        EXPECT_FALSE(fs::exists(tmp / "Vardeen" / "config.json"));
        const std::string stored =
            Json::parse(read_text(exe / "config.json"))["install_path"].get<std::string>();
        // For "exe" the path is stored as it is. For bin it is stored with a trailing "/", for
        // example <tmp>/Vardeen/bin/, whose empty last component keeps the folder itself.
        EXPECT_EQ(stored, std::string(name) == "exe" ? exe.string() : exe.string() + "/");
    }
}

// Files written before keep their meaning: a stored ".../bin" stands for its parent, where such
// a start kept the player's setup; ".../bin/" stands for itself.
TEST(Config, StoredBinFoldersKeepTheirMeaning) {
    const struct {
        const char* name;
        std::string bin_install_path;  // appended to <tmp>/Vardeen
        bool setup_in_parent;          // the parent holds config.json (nickname) and versions
        bool expect_parent;
        std::string nickname;
    } rows[] = {
        {"the state an earlier start left", "/bin", true, true, "Mykola"},
        {"a written bin redirects to the parent", "/bin", false, true, ""},
        {"in any case", "/BIN", false, true, ""},
        {"a trailing separator keeps bin", "/bin/", true, false, "Bin-Mykola"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TempDir tmp;
        const fs::path parent = tmp / "Vardeen";
        const fs::path exe = parent / "bin";
        fs::create_directories(exe);
        write_text(exe / "config.json",
                   Json{{"nickname", "Bin-Mykola"},
                        {"install_path", parent.string() + row.bin_install_path}}
                       .dump());
        if (row.setup_in_parent) {
            write_text(parent / "config.json",
                       Json{{"nickname", "Mykola"}, {"install_path", parent.string()}}.dump());
            fs::create_directories(parent / "versions" / "1.21.1");
        }
        const Start start = start_in(exe);
        EXPECT_TRUE(same_folder(start.folder, row.expect_parent ? parent : exe)) << start.folder;
        EXPECT_EQ(start.config.get("nickname"), row.nickname);
    }
}

// The install_path ending in "bin" points at games. Loading there finds no file, so defaults
// apply, including install_path set to games. set then writes only games/config.json and leaves
// the file beside the executable byte-identical.
TEST(Config, RedirectedFolderHoldsItsOwnFile) {
    const TempDir tmp;
    const fs::path exe = tmp / "exe";
    const fs::path games = tmp / "Games" / "Vardeen";
    fs::create_directories(games);
    const std::string beside_exe =
        Json{{"nickname", "Old"}, {"install_path", (games / "bin").string()}}.dump();
    write_text(exe / "config.json", beside_exe);

    const fs::path folder = vardeen::resolve_app_folder(exe);
    ASSERT_EQ(folder, games);
    Config config = load_from(folder);
    EXPECT_EQ(config.get("nickname"), "");
    EXPECT_EQ(config.get("install_path"), games.string());
    config.set("nickname", "New");
    EXPECT_EQ(Json::parse(read_text(games / "config.json"))["nickname"], "New");
    EXPECT_EQ(read_text(exe / "config.json"), beside_exe);
}

// A blocked save must not throw. It prints "Failed to save config: " plus a reason and a newline
// to stdout, and keeps the new value in memory. The data folder afterwards holds only the blocking
// directory, so any partial file the save made has been removed.
TEST(Config, FailedSaveIsPrintedAndKeepsMemory) {
    const TempDir tmp;
    // A folder where the file should be: the write fails even for root.
    fs::create_directories(tmp / "data" / "config.json" / "inside");
    Config blocked = load_from(tmp / "data");
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(blocked.set("nickname", "Alex"));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(printed.starts_with("Failed to save config: ")) << printed;
    EXPECT_EQ(printed.back(), '\n');
    EXPECT_EQ(blocked.get("nickname"), "Alex");
    EXPECT_TRUE(fs::is_directory(tmp / "data" / "config.json" / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "data"), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
    testing::internal::CaptureStdout();
    // try_save prints the same line and also returns the reason. It returns nullopt on success,
    // even when, as for tmp/ok, the folder did not exist before.
    const auto reason = blocked.try_save();
    const std::string printed_again = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(reason.has_value()) << "the caller learns of the failure";
    EXPECT_FALSE(reason->empty());
    EXPECT_EQ(printed_again, "Failed to save config: " + *reason + "\n");
    EXPECT_EQ(Config(tmp / "ok", tmp / "ok" / "config.json").try_save(), std::nullopt);

    // The data folder cannot be created: its parent is a file.
    write_text(tmp / "file", "x");
    Config orphan(tmp / "file" / "data", tmp / "file" / "data" / "config.json");
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(orphan.set("ram", 2048));
    EXPECT_TRUE(testing::internal::GetCapturedStdout().starts_with("Failed to save config: "));
    EXPECT_EQ(orphan.get("ram"), 2048);
}

// A 1024-byte size limit stops the 4096-character value from being written in full. SIGXFSZ is
// ignored so that the write fails with an error instead of killing the process.
TEST(Config, WriteFailingMidwayLeavesTheOldFileIntact) {
    const TempDir tmp;
    Config config = load_from(tmp.path());
    config.save();
    const std::string before = read_text(tmp / "config.json");

    // A file-size limit stops the write partway, root or not.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    testing::internal::CaptureStdout();
    config.set("jvm_args", std::string(4096, 'x'));
    const std::string printed = testing::internal::GetCapturedStdout();
    // The limit and handler are restored before any check, so a failing expectation cannot leave
    // the rest of the run capped.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_TRUE(printed.starts_with("Failed to save config: ")) << printed;
    // The old file must survive byte for byte and no extra entry may remain, so the save must not
    // overwrite the file in place.
    EXPECT_EQ(read_text(tmp / "config.json"), before);
    EXPECT_EQ(config.get("jvm_args"), std::string(4096, 'x'));
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

// A writer alternates two values of different lengths while the main thread reads. Each read must
// be empty (the default, before the first assign), a or b, never a mix of the two.
TEST(Config, EachKeyIsReadOrStoredWhole) {
    const TempDir tmp;
    Config config(tmp.path(), tmp / "config.json");
    const std::string a(512, 'a');
    const std::string b(2048, 'b');
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            config.assign("jvm_args", i % 2 == 0 ? a : b);
        }
    });
    int torn = 0;
    for (int i = 0; i < 20000; ++i) {
        const Json value = config.get("jvm_args");
        const bool whole = value.is_string() && (value.get_ref<const std::string&>().empty() ||
                                                 value == a || value == b);
        if (!whole) {
            ++torn;
        }
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
