// The launch pipeline end to end, headless: the backend and the vendor mirror are loopback
// stand-ins, the game is a tiny Java program started with the machine's real Java.

#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "fakes/demo_game.hpp"
#include "fakes/fake_backend.hpp"
#include "fakes/vendor_mirror.hpp"
#include "fakes/zip_builder.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/loader_test_support.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/base64.hpp"
#include "support/digest.hpp"
#include "support/http.hpp"
#include "support/process.hpp"
#include "support/signature.hpp"
#include "support/text.hpp"
#include "test_paths.hpp"
#include "vardeen/api_client.hpp"
#include "vardeen/config.hpp"
#include "vardeen/launcher_core.hpp"

#ifdef VARDEEN_GAME_JAR

namespace {

namespace fs = std::filesystem;
using fakes::Reply;
using test_support::read_text;
using test_support::write_text;

// Version id the mirror publishes in SetUp and every default launch requests; the Fabric id used
// later ends with it, so its base version resolves here.
const std::string k_version = "demo-1.0";
// Default session token from execution_params; it must reach --uuid and --accessToken yet never
// appear in game.log or any diagnostic line.
const std::string k_token = "tok-7Hs9c2Lq0Z";
// Token the deployment supplies when execution_params has no session_token (third row of
// LaunchParametersDecideServerAndToken); it must never be written to the log or diagnostics.
const std::string k_fallback_token = "fallback-ab12";
// Exact failure text for the manifest mismatch row: it names a.jar, although that manifest also
// lists a missing file, an entry without a hash and a path above the folder.
const std::string k_corrupt =
    "Файл пошкоджено або змінено (a.jar). Перезавантажте лаунчер для завантаження оригінального "
    "файлу.";
// Exact failure text expected when a Java is found but the system cannot start it.
const std::string k_java_hint =
    "Неможливо знайти Java. Перевірте з'єднання з Інтернетом та перезапустіть лаунчер для "
    "завантаження.";

// What reached the window thread, in order: "status:<text>", "progress:<n>",
// "finished:<0|1>:<text>".
struct Seen {
    // Filled by the slots launch() connects, in arrival order, so tests can check both content and
    // order.
    std::vector<std::string> events;

    // Drops the 7-character "status:" prefix, so "status:PLAY" yields "PLAY"; progress and
    // finished events are skipped.
    std::vector<std::string> statuses() const {
        std::vector<std::string> out;
        for (const auto& event : events) {
            if (event.starts_with("status:")) {
                out.push_back(event.substr(7));
            }
        }
        return out;
    }
    // Drops the 9-character "finished:" prefix, leaving "<0|1>:<text>", e.g. "1:В грі"; more than
    // one entry means the core reported an end twice.
    std::vector<std::string> finished() const {
        std::vector<std::string> out;
        for (const auto& event : events) {
            if (event.starts_with("finished:")) {
                out.push_back(event.substr(9));
            }
        }
        return out;
    }
};

// Keeps only the pipeline's own texts (not the library's repeated line) for order checks.
std::vector<std::string> without_library_lines(const std::vector<std::string>& statuses) {
    std::vector<std::string> out;
    for (const auto& text : statuses) {
        // These two texts may repeat any number of times, so exact-order checks compare only the
        // remaining statuses.
        if (text != "Перевірка файлів гри..." && !text.starts_with("Завантаження Java: ")) {
            out.push_back(text);
        }
    }
    return out;
}

// key<TAB>value lines of game-arguments.txt.
std::multimap<std::string, std::string> report_of(const fs::path& file) {
    // A multimap keeps every value of a repeated key such as "arg" or "jvm".
    return test_support::tab_report(read_text(file));
}

using test_support::values;

// The value after `flag` in the game's arguments, or none.
std::optional<std::string> after(const std::vector<std::string>& args, const std::string& flag) {
    // The bound i + 1 < size means a flag in last place, with nothing after it, yields nullopt
    // instead of reading past the end; the first match wins.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == flag) {
            return args[i + 1];
        }
    }
    return std::nullopt;
}

// Each test gets a fresh mirror, temporary folder, config, backend and deployment; launch() runs
// one LauncherCore against them until it ends.
class Launch : public testing::Test {
  protected:
    void SetUp() override {
        // The mirror publishes only k_version, built from the real game jar; with runtime off,
        // tests that empty PATH and JAVA_HOME have to use the deployment's fallback Java.
        mirror_options_.versions = {
            fakes::demo_game_version(k_version, read_text(VARDEEN_GAME_JAR))};
        mirror_options_.runtime = false;
        mirror_options_.max_file_size = 64;
        mirror_.emplace(mirror_options_);
        // Points the library's service settings at the mirror; held in an optional so the Fabric
        // test can drop it and install other settings, and declared after mirror_ so it is
        // destroyed first.
        settings_.emplace(mirror_->settings(rarurarez_idoredur_uri::service_settings()));
        // Cleared so answers cached by an earlier test do not leak into this one's requests.
        rarurarez_idoredur_uri::test_hooks::clear_requests_response_cache();

        // Canonical so that paths the core reports, such as --gameDir, compare equal to
        // folder_.string() even when the temporary path runs through a symlink.
        folder_ = fs::canonical(dir_.path());
        config_.emplace(folder_, folder_ / "config.json");
        config_->assign("nickname", "Steve");
        config_->assign("ram", 512);
        // Padding and a tab around two options: the first test expects exactly
        // -Dvardeen.game.seconds=0 and -Dextra=1, so the value must be split on whitespace with
        // empty pieces dropped.
        config_->assign("jvm_args", "  -Dvardeen.game.seconds=0 \t -Dextra=1  ");
        // Default launch parameters: server, one extra JVM option and k_token;
        // APlainVersionStartsTheRealGame expects -Xmx512M first, then -Dserver.arg=1, then the
        // config's options.
        backend_.reply_action("execution_params",
                              Reply::json(200, R"({"server_ip": "mc.example:25565",
                                  "jvm_args": ["-Dserver.arg=1"], "session_token": ")" +
                                                   k_token + R"("})"));
        // An empty manifest by default, so only tests that replace this reply exercise the file
        // check.
        backend_.reply("GET", "/versions.json", Reply::json(200, R"({"files": []})"));

        // A key pair per test; only its public half goes to the deployment, so only archives
        // signed with signing_.private_key are accepted.
        signing_ = support::ed25519_generate();
        deployment_ = vardeen::Deployment::defaults();
        deployment_.default_server_ip = "default.example";
        deployment_.fallback_session_token = k_fallback_token;
        // The fallback Java lives on the backend, so publish_fallback and the endless-body route
        // decide what it serves.
        deployment_.fallback_java_url = backend_.base_url() + "/java/jre21.zip";
        deployment_.signing_public_key = support::base64_encode(signing_.public_key);
    }

    // Publishes a fallback runtime whose bin/java hands over to the real Java.
    void publish_fallback(bool sign_it, const std::string& signer_key = "") {
        // Three entries: a 0755 shell script at jre/bin/java that execs the machine's real Java
        // with all arguments, and two whose names climb out with "../" or start at "/"; the signed
        // case expects both to land inside custom_jre21.
        const std::string archive = fakes::zip_bytes({
            {"jre/bin/java", "#!/bin/sh\nexec '" VARDEEN_JAVA_EXECUTABLE "' \"$@\"\n", 0755},
            {"../escaped.txt", "x"},
            {"/absolute.txt", "y"},
        });
        backend_.reply("GET", "/java/jre21.zip",
                       Reply{200, archive, "application/octet-stream", {}});
        // Without sign_it no .sig route is added here; the unsigned case then answers it with 404
        // itself.
        if (sign_it) {
            // An empty signer_key means the deployment's own key; any other key yields a signature
            // the deployment's public key rejects.
            const std::string key = signer_key.empty() ? signing_.private_key : signer_key;
            backend_.reply("GET", "/java/jre21.zip.sig",
                           Reply{200,
                                 support::base64_encode(support::ed25519_sign(archive, key)),
                                 "text/plain",
                                 {}});
        }
    }

    // Builds a context over the fixture's folder, config and deployment_; deployment_ is read
    // here, so tests change it before calling launch().
    vardeen::LaunchContext context_for(vardeen::APIClient& client) {
        vardeen::LaunchContext context;
        context.app_folder = folder_;
        context.api = &client;
        context.config = &*config_;
        context.deployment = deployment_;
        // The lock lets the core report diagnostics from any thread while the test reads or clears
        // them through diagnostics() and clear_diagnostics().
        context.diagnostic = [this](const std::string& line) {
            const std::lock_guard lock(mutex_);
            diagnostics_.push_back(line);
        };
        return context;
    }

    // Runs one launch to its end (finished(false), or PLAY) on a real event loop.
    Seen launch(const std::string& version = k_version,
                std::optional<std::string> api_base = std::nullopt,
                const std::function<void(vardeen::LaunchContext&)>& adjust = {}) {
        // api_base replaces the backend address, e.g. with an unreachable one in
        // FailuresEndTheLaunchWithTheirText.
        vardeen::APIClient client(api_base.value_or(backend_.base_url()));
        vardeen::LaunchContext context = context_for(client);
        // Runs after the context is built and before the core exists, so it can replace hooks such
        // as read_game_output.
        if (adjust) {
            adjust(context);
        }
        Seen seen;
        // The loop ends on status "PLAY" or on finished(false); finished(true) alone does not end
        // it, so a successful launch keeps waiting until PLAY arrives.
        QEventLoop loop;
        {
            // The core lives in its own scope so its destructor runs before queued events are
            // drained and the result returned.
            vardeen::LauncherCore core(context);
            const auto& signals = core.signals;
            // Every slot has &loop as its context object, so each runs on this thread while the
            // loop executes.
            QObject::connect(&signals, &vardeen::LaunchSignals::status, &loop,
                             [&](const QString& text) {
                                 seen.events.push_back("status:" + text.toStdString());
                                 if (text == "PLAY") {
                                     loop.quit();
                                 }
                             });
            QObject::connect(&signals, &vardeen::LaunchSignals::progress, &loop, [&](int value) {
                seen.events.push_back("progress:" + std::to_string(value));
            });
            QObject::connect(&signals, &vardeen::LaunchSignals::finished, &loop,
                             [&](bool ok, const QString& message) {
                                 seen.events.push_back(std::string("finished:") +
                                                       (ok ? "1:" : "0:") + message.toStdString());
                                 if (!ok) {
                                     loop.quit();
                                 }
                             });
            // Guard against a hung launch: the loop quits after launch_limit_, and the missing
            // events then fail the test's expectations.
            QTimer::singleShot(launch_limit_, &loop, [&] { loop.quit(); });
            core.launch(version);
            loop.exec();
            // Both ways the loop ends must leave the core no longer running.
            EXPECT_FALSE(core.is_running());
        }
        // Whatever was still queued.
        QCoreApplication::processEvents();
        // Events delivered after the loop quit, drained just above, are included.
        return seen;
    }

    std::vector<std::string> diagnostics() {
        const std::lock_guard lock(mutex_);
        return diagnostics_;
    }
    void clear_diagnostics() {
        const std::lock_guard lock(mutex_);
        diagnostics_.clear();
    }

    // Reads the "arg" values the demo game wrote to game-arguments.txt during the last launch.
    std::vector<std::string> game_arguments() {
        return values(report_of(folder_ / "game-arguments.txt"), "arg");
    }

    // argc_ and argv_ are declared before app_ so they are initialised first; QCoreApplication
    // needs them valid for its whole lifetime.
    int argc_ = 1;
    char name_[8] = "launch";
    char* argv_[1] = {name_};
    QCoreApplication app_{argc_, argv_};
    fakes::MirrorOptions mirror_options_;
    std::optional<fakes::VendorMirror> mirror_;
    std::optional<rarurarez_idoredur_uri::ScopedServiceSettings> settings_;
    test_support::TempDir dir_;
    fs::path folder_;
    std::optional<vardeen::Config> config_;
    fakes::FakeBackend backend_;
    support::Ed25519KeyPair signing_;
    vardeen::Deployment deployment_;
    std::mutex mutex_;
    std::vector<std::string> diagnostics_;
    // A launch still running after this long counts as hung.
    std::chrono::milliseconds launch_limit_ = std::chrono::minutes(2);
};

// Happy path: the full status sequence, one successful finish, "PLAY" as the very last event, and
// what the game received and logged.
TEST_F(Launch, APlainVersionStartsTheRealGame) {
    const Seen seen = launch();
    EXPECT_EQ(without_library_lines(seen.statuses()),
              (std::vector<std::string>{"Отримання параметрів запуску від сервера...",
                                        "Перевірка маніфесту файлів...",
                                        "Перевірка Java (може зайняти час)...",
                                        "Підготовка середовища...", "Запуск...", "PLAY"}));
    // Exactly one finish, a success, whose message the window shows while the game runs.
    EXPECT_EQ(seen.finished(), std::vector<std::string>{"1:В грі"});
    ASSERT_FALSE(seen.events.empty());
    EXPECT_EQ(seen.events.back(), "status:PLAY");
    // The library's file-check line must still have appeared at least once, though the order check
    // above filters it out.
    EXPECT_NE(std::find(seen.events.begin(), seen.events.end(), "status:Перевірка файлів гри..."),
              seen.events.end());

    // What the game received.
    const auto report = report_of(folder_ / "game-arguments.txt");
    const auto jvm = values(report, "jvm");
    const std::vector<std::string> expected_jvm = {"-Xmx512M", "-Dserver.arg=1",
                                                   "-Dvardeen.game.seconds=0", "-Dextra=1"};
    ASSERT_GE(jvm.size(), expected_jvm.size());
    // Only the first four JVM values are compared, since further ones may follow; the order is
    // ram, then server options, then the config's.
    EXPECT_EQ(std::vector<std::string>(jvm.begin(), jvm.begin() + 4), expected_jvm);
    const auto args = game_arguments();
    EXPECT_EQ(after(args, "--username"), "Steve");
    // The session token serves as both the player id and the access token.
    EXPECT_EQ(after(args, "--uuid"), k_token);
    EXPECT_EQ(after(args, "--accessToken"), k_token);
    EXPECT_EQ(after(args, "--server"), "mc.example:25565");
    EXPECT_EQ(after(args, "--gameDir"), folder_.string());

    // game.log: every line ends CR LF, bad bytes replaced, the token never written.
    const std::string log = read_text(folder_ / "game.log");
    EXPECT_NE(log.find("Vardeen stand-in game started\r\n"), std::string::npos) << log;
    // The game writes CR LF, a lone CR and LF endings; the log must turn each into exactly one CR
    // LF.
    EXPECT_NE(log.find("crlf \xD1\x96\r\nlone cr\r\nnext\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("a line on standard error\r\n"), std::string::npos) << log;
    // Invalid bytes from the game come out as the replacement sequence followed by the rest of the
    // line.
    EXPECT_NE(log.find("\xEF\xBF\xBDx\r\n"), std::string::npos) << log;
    // The token argument is masked as *** when echoed, which is why k_token is absent from the log
    // below.
    EXPECT_NE(log.find("arg: ***\r\n"), std::string::npos) << log;
    // The game's last output has no line end, and the log must not add one.
    EXPECT_TRUE(log.ends_with("\r\nbye")) << log;
    EXPECT_EQ(log.find(k_token), std::string::npos);
    std::string stripped = log;
    // Once every CR LF pair is removed, no LF may remain, so no bare LF slipped through.
    support::replace_all(stripped, "\r\n", "");
    EXPECT_EQ(stripped.find('\n'), std::string::npos);
    for (const auto& line : diagnostics()) {
        EXPECT_EQ(line.find(k_token), std::string::npos) << line;
    }
}

// Rows: an empty server_ip gives no --server argument at all, a missing one falls back to
// default.example, and a missing session_token falls back to k_fallback_token.
TEST_F(Launch, LaunchParametersDecideServerAndToken) {
    const struct {
        const char* reply;
        std::optional<std::string> server;
        std::string token;
    } rows[] = {
        {R"({"server_ip": "", "session_token": "tok-7Hs9c2Lq0Z"})", std::nullopt, k_token},
        {R"({"session_token": "tok-7Hs9c2Lq0Z"})", "default.example", k_token},
        {R"({"server_ip": "mc.example"})", "mc.example", k_fallback_token},
    };
    for (const auto& row : rows) {
        backend_.reply_action("execution_params", Reply::json(200, row.reply));
        // Removed so each row reads the arguments of its own launch, not a previous row's.
        fs::remove(folder_ / "game-arguments.txt");
        const Seen seen = launch();
        EXPECT_EQ(seen.finished(), std::vector<std::string>{"1:В грі"}) << row.reply;
        const auto args = game_arguments();
        EXPECT_EQ(after(args, "--server"), row.server) << row.reply;
        EXPECT_EQ(after(args, "--uuid"), row.token) << row.reply;
        EXPECT_EQ(after(args, "--accessToken"), row.token) << row.reply;
        // Even when the fallback token is used, it must not appear in the game's log.
        EXPECT_EQ(read_text(folder_ / "game.log").find(k_fallback_token), std::string::npos);
    }
    for (const auto& line : diagnostics()) {
        EXPECT_EQ(line.find(k_fallback_token), std::string::npos) << line;
    }
}

TEST_F(Launch, FailuresEndTheLaunchWithTheirText) {
    // a.jar is listed in the manifest with a wrong hash, b.jar without a hash; good below is
    // a.jar's true hash.
    write_text(folder_ / "mods" / "a.jar", "changed");
    write_text(folder_ / "mods" / "b.jar", "unlisted hash");
    const std::string good = support::sha256_hex("changed");
    // A 64-character hash that neither file's content matches.
    const std::string zeros(64, '0');
    const struct {
        const char* name;
        std::optional<std::string> api_base;
        std::string manifest;
        std::string version;
        std::string expected;  // "" : any text
        bool installs;
    } rows[] = {
        {"unreachable backend", "http://127.0.0.1:1/vardeen", R"({"files": []})", k_version, "",
         false},
        {"manifest mismatch", std::nullopt,
         R"({"files": [{"path": "mods/missing.jar", "hash": ")" + zeros +
             R"("}, {"path": "mods/b.jar"}, {"path": "../outside.jar", "hash": ")" + zeros +
             R"("}, {"path": "mods/a.jar", "hash": ")" + zeros + R"("}]})",
         k_version, k_corrupt, false},
        {"unknown version", std::nullopt,
         R"({"files": [{"path": "mods/a.jar", "hash": ")" + good + R"("}]})", "no-such-version",
         "Version no-such-version was not found", false},
    };
    for (const auto& row : rows) {
        // Each row installs its own manifest; the unreachable row never reaches it.
        backend_.reply("GET", "/versions.json", Reply::json(200, row.manifest));
        const Seen seen = launch(row.version, row.api_base);
        const auto finished = seen.finished();
        ASSERT_EQ(finished.size(), 1u) << row.name;
        EXPECT_TRUE(finished[0].starts_with("0:")) << row.name;
        if (!row.expected.empty()) {
            EXPECT_EQ(finished[0], "0:" + row.expected) << row.name;
        } else {
            // The transport's text names the address but not its query (nickname, machine id).
            EXPECT_TRUE(
                finished[0].starts_with("0:Request to http://127.0.0.1:1/vardeen/api.php failed: "))
                << finished[0];
            // A '?' would mean the query string, with nickname and machine id, leaked into the
            // message.
            EXPECT_EQ(finished[0].find('?'), std::string::npos) << finished[0];
        }
        EXPECT_NE(seen.events.back(), "status:PLAY") << row.name;
        // A launch that fails before installing writes nothing under versions.
        EXPECT_FALSE(fs::exists(folder_ / "versions")) << row.name;
    }
}

// A client jar that arrives damaged (a broken cache or proxy): fetched again by one more whole
// attempt, the game starts with every file in place; damaged again, the launch ends with the
// library's text and no game is started.
TEST_F(Launch, AChecksumFailureNeverStartsAnIncompleteGame) {
    // The client jar's address, taken from the version document the mirror publishes, so faults
    // can be injected on it.
    const std::string jar_url =
        mirror_->version_document(k_version)["downloads"]["client"]["url"].get<std::string>();
    // Where the installed client jar is expected.
    const fs::path jar = folder_ / "versions" / k_version / (k_version + ".jar");
    const struct {
        const char* name;
        std::optional<std::size_t> damaged;  // how many answers are damaged; none: all
    } rows[] = {{"damaged once", 1}, {"damaged every time", std::nullopt}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset per row so the second row starts with no installed files, no old arguments and no
        // earlier diagnostics.
        fs::remove_all(folder_ / "versions");
        fs::remove(folder_ / "game-arguments.txt");
        clear_diagnostics();
        const auto fault = fakes::MirrorFault::wrong_body();
        // times(1) damages only the first answer, so a second whole attempt gets good bytes;
        // without times every answer is damaged.
        mirror_->inject(jar_url, row.damaged ? fault.times(*row.damaged) : fault);
        const Seen seen = launch();
        // Cleared right after the launch so the next row starts without faults.
        mirror_->clear_faults();
        const auto lines = diagnostics();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("Checksum mismatch detected: ");
        }));
        ASSERT_EQ(seen.finished().size(), 1u);
        if (row.damaged) {
            EXPECT_EQ(seen.finished()[0], "1:В грі");
            EXPECT_EQ(seen.events.back(), "status:PLAY");
            ASSERT_TRUE(fs::exists(jar));
            // The installed jar must hash like the mirror's real body, not the damaged one.
            EXPECT_EQ(support::sha1_file(jar), support::sha1_hex(*mirror_->body(jar_url)));
            EXPECT_TRUE(fs::exists(folder_ / "game-arguments.txt")) << "the game ran";
        } else {
            EXPECT_TRUE(seen.finished()[0].starts_with("0:")) << seen.finished()[0];
            EXPECT_NE(seen.finished()[0].find("Checksum"), std::string::npos) << seen.finished()[0];
            EXPECT_NE(seen.events.back(), "status:PLAY");
            // No jar may remain when every answer was damaged.
            EXPECT_FALSE(fs::exists(jar));
            EXPECT_FALSE(fs::exists(folder_ / "game-arguments.txt"));
        }
    }
}

// Without any Java on the machine the fallback runtime is fetched, and unpacked only when the
// deployment signed it.
TEST_F(Launch, TheFallbackRuntimeIsUnpackedOnlyWhenSigned) {
    // With PATH empty and JAVA_HOME unset no Java is found on the machine, so the fallback
    // download is the only source.
    const test_support::ScopedEnv path("PATH", "");
    const test_support::ScopedEnv home("JAVA_HOME", std::nullopt);
    const fs::path custom = folder_ / "runtime" / "custom_jre21";
    // Only prefix and suffix are fixed; between them the message carries the transport's reason.
    const std::string mirror_down = "0:Не вдалося завантажити Java: Дзеркало недоступне (";
    const std::string blocked = ")\n(Ваш інтернет/антивірус блокує завантаження).";

    // Nothing published.
    Seen seen = launch();
    // With no archive published, the launch ends with the mirror-down text.
    ASSERT_EQ(seen.finished().size(), 1u);
    EXPECT_TRUE(seen.finished()[0].starts_with(mirror_down)) << seen.finished()[0];
    EXPECT_TRUE(seen.finished()[0].ends_with(blocked)) << seen.finished()[0];

    const auto stranger = support::ed25519_generate();
    // First an archive whose signature request gets 404, then one signed with another key: both
    // are refused with the same text.
    for (const bool signed_by_stranger : {false, true}) {
        if (signed_by_stranger) {
            publish_fallback(true, stranger.private_key);
        } else {
            publish_fallback(false);
            backend_.reply("GET", "/java/jre21.zip.sig", Reply{404, "", "text/plain", {}});
        }
        seen = launch();
        ASSERT_EQ(seen.finished().size(), 1u);
        EXPECT_TRUE(seen.finished()[0].starts_with(mirror_down)) << seen.finished()[0];
        // custom must exist yet stay empty, and the downloaded archive must not remain in runtime.
        EXPECT_TRUE(fs::is_empty(custom)) << signed_by_stranger;
        EXPECT_FALSE(fs::exists(folder_ / "runtime" / "jre21.zip"));
        const auto statuses = seen.statuses();
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Розпакування Java..."), 0);
    }

    // Signed: unpacked inside the folder, the launcher script keeps its executable bit.
    publish_fallback(true);
    seen = launch();
    // Signed with the deployment's key, the archive is accepted and the game starts through the
    // script.
    EXPECT_EQ(seen.finished(), std::vector<std::string>{"1:В грі"});
    EXPECT_TRUE(fs::exists(custom / "jre" / "bin" / "java"));
    // Entries named with "../" or a leading "/" land inside custom, and nothing reaches runtime
    // itself.
    EXPECT_TRUE(fs::exists(custom / "escaped.txt"));
    EXPECT_TRUE(fs::exists(custom / "absolute.txt"));
    EXPECT_FALSE(fs::exists(folder_ / "runtime" / "escaped.txt"));
    // The archive is removed once it has been unpacked.
    EXPECT_FALSE(fs::exists(folder_ / "runtime" / "jre21.zip"));
    auto statuses = without_library_lines(seen.statuses());
    EXPECT_NE(
        std::find(statuses.begin(), statuses.end(), "Завантаження запасної Java з сервера..."),
        statuses.end());
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Розпакування Java..."), statuses.end());

    // Unpacked once, used again without a download.
    seen = launch();
    // A second launch uses the unpacked runtime, without a download status.
    EXPECT_EQ(seen.finished(), std::vector<std::string>{"1:В грі"});
    statuses = seen.statuses();
    EXPECT_EQ(
        std::find(statuses.begin(), statuses.end(), "Завантаження запасної Java з сервера..."),
        statuses.end());

    // A Java the system cannot start (its interpreter is missing): the player's Java hint.
    write_text(custom / "jre" / "bin" / "java", "#!/no/such/interpreter\n");
    // A Java that exists but whose interpreter is missing gives the Java hint, not the mirror-down
    // text.
    seen = launch();
    EXPECT_EQ(seen.finished(), std::vector<std::string>{"0:" + k_java_hint});

    // An empty runtime folder and nothing to fetch: no Java at all.
    fs::remove_all(custom);
    // Recreated empty, and the backend now serves an empty archive with an empty signature, so
    // there is again no usable Java.
    fs::create_directories(custom);
    backend_.reply("GET", "/java/jre21.zip", Reply{200, "", "application/octet-stream", {}});
    backend_.reply("GET", "/java/jre21.zip.sig", Reply{200, "", "text/plain", {}});
    seen = launch();
    ASSERT_EQ(seen.finished().size(), 1u);
    EXPECT_TRUE(seen.finished()[0].starts_with(mirror_down)) << seen.finished()[0];
}

// An archive without end is cut off at the deployment's bound; nothing of it stays.
TEST_F(Launch, AnEndlessFallbackArchiveIsRefusedAtTheBound) {
    const test_support::ScopedEnv path("PATH", "");
    const test_support::ScopedEnv home("JAVA_HOME", std::nullopt);
    // Bound set before launch() because context_for reads deployment_.
    deployment_.max_download_size = 65536;
    // Replaces the archive route with a body that never ends.
    backend_.server().get("/vardeen/java/jre21.zip", fakes::endless_body(backend_.server()));
    const Seen seen = launch();
    ASSERT_EQ(seen.finished().size(), 1u);
    const std::string message = seen.finished()[0];
    EXPECT_TRUE(message.starts_with("0:Не вдалося завантажити Java: Дзеркало недоступне ("))
        << message;
    // The message names the bound in bytes.
    EXPECT_NE(message.find("larger than 65536 bytes"), std::string::npos) << message;
    // No partial jre21* file may remain in runtime, and custom_jre21 stays empty.
    for (const auto& entry : fs::directory_iterator(folder_ / "runtime")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("jre21")) << entry.path();
    }
    EXPECT_TRUE(fs::is_empty(folder_ / "runtime" / "custom_jre21"));
}

// A Fabric id: the base version, then the loader's installer (verified, run with the Java found
// for it), then the loader's version is launched.
TEST_F(Launch, AFabricIdInstallsTheLoaderAndStartsTheGame) {
    const std::string jar = loader_test::fake_installer_jar();
    // The mirror serves the loader sites with a fake installer jar and lists demo-1.0 as a stable
    // game version.
    loader_test::serve_loader_sites(*mirror_, jar);
    mirror_->put(loader_test::kFabricSite.game_list_path(),
                 R"([{"version": "demo-1.0", "stable": true}])");
    // The old settings are dropped before the new ones are created, so only one is alive at a
    // time.
    settings_.reset();
    settings_.emplace(loader_test::loader_settings(*mirror_));
    const test_support::TempDir control;
    // The installer reads this file, found through FAKE_INSTALLER_CONTROL, and gets the game's
    // main class from it.
    write_text(control / "control.properties", "mainClass=VardeenGame\n");
    const test_support::ScopedEnv env("FAKE_INSTALLER_CONTROL",
                                      (control / "control.properties").string());

    const std::string id = "fabric-loader-0.19.3-demo-1.0";
    const Seen seen = launch(id);
    EXPECT_EQ(seen.finished(), std::vector<std::string>{"1:В грі"});
    // "Встановлення Fabric..." appears twice, before and after the base version download.
    EXPECT_EQ(without_library_lines(seen.statuses()),
              (std::vector<std::string>{
                  "Отримання параметрів запуску від сервера...", "Перевірка маніфесту файлів...",
                  "Перевірка Java для встановлення Fabric...", "Встановлення Fabric...",
                  "Завантаження базової версії demo-1.0...", "Встановлення Fabric...",
                  "Перевірка Java (може зайняти час)...", "Підготовка середовища...", "Запуск...",
                  "PLAY"}));
    // The loader version's own document must be installed, and the game launched with that id.
    EXPECT_TRUE(fs::exists(folder_ / "versions" / id / (id + ".json")));
    EXPECT_EQ(after(game_arguments(), "--version"), id);
    EXPECT_EQ(after(game_arguments(), "--accessToken"), k_token);
}

// Closing the launcher while a version installs: the core's destructor stops the stalled
// transfer and the installation's pools at once, nothing is reported any more, no thread is left
// and no partial file stays behind.
TEST_F(Launch, DestroyingTheCoreMidInstallStopsTheInstallation) {
    const std::string jar_url =
        mirror_->version_document(k_version)["downloads"]["client"]["url"].get<std::string>();
    // The path part of the jar address, matched against the paths the mirror records.
    const std::string jar_path = jar_url.substr(mirror_->url().size());
    // The jar transfer stalls instead of completing, so the install is in progress when the core
    // is destroyed.
    mirror_->inject(jar_url, fakes::MirrorFault::stall(10, std::nullopt));
    const auto jar_requested = [&] {
        const auto requests = mirror_->requests();
        return std::any_of(requests.begin(), requests.end(),
                           [&](const fakes::MirrorRequest& r) { return r.path == jar_path; });
    };
    // One request to each server starts its threads now, so they are counted in threads_before and
    // not taken for leftovers.
    vardeen::APIClient client(backend_.base_url());
    // The stand-in servers start their threads as they begin to listen: all are up once each
    // has answered.
    client.get_manifest();
    support::http::Session().get(mirror_->url("/"));
    const int threads_before = test_support::thread_count();

    std::vector<std::string> signals;
    auto core = std::make_unique<vardeen::LauncherCore>(context_for(client));
    // app_ as context makes the slot run on this thread when events are processed.
    QObject::connect(&core->signals, &vardeen::LaunchSignals::finished, &app_,
                     [&](bool ok, const QString& message) {
                         signals.push_back((ok ? "1:" : "0:") + message.toStdString());
                     });
    core->launch(k_version);
    // Waits up to 6000 × 5 ms = 30 s for the jar request, i.e. until the install has reached the
    // stalled transfer.
    for (int i = 0; i < 6000 && !jar_requested(); ++i) {
        QThread::msleep(5);
    }
    ASSERT_TRUE(jar_requested());

    const auto before = std::chrono::steady_clock::now();
    // Destroys the core while the jar transfer is stalled.
    core.reset();
    // Far above the time it takes, far below the stalled transfer's own time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(8));
    // Drains queued signals: none may report a finish after destruction.
    QCoreApplication::processEvents();
    EXPECT_TRUE(signals.empty());
    // Every thread the core started must have ended.
    EXPECT_LE(test_support::thread_count(), threads_before);
    const fs::path version_folder = folder_ / "versions" / k_version;
    // Only the version document may remain in the version folder, no partial jar.
    for (const auto& entry : fs::directory_iterator(version_folder)) {
        EXPECT_EQ(entry.path().filename(), k_version + ".json");
    }
}

// The game prints far more than a pipe holds (its arguments carry a 100,000-character token):
// after a read error its output is still taken away, so it never blocks in a write and "PLAY"
// comes when it ends.
TEST_F(Launch, AReadErrorOnTheGamesOutputStillEndsWithPlay) {
    // The token appears in the game's arguments, so its output is far larger than a pipe holds.
    const std::string long_token(100'000, 't');
    backend_.reply_action("execution_params",
                          Reply::json(200, R"({"session_token": ")" + long_token + R"("})"));
    // Far above the second the game takes; a blocked game never ends.
    launch_limit_ = std::chrono::seconds(60);
    const struct {
        const char* name;
        bool fails_again;  // every later read fails too
    } rows[] = {{"one read error", false}, {"every later read fails", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        clear_diagnostics();
        // Counts reads for this row only; the hook holds it by reference.
        int reads = 0;
        const Seen seen = launch(k_version, std::nullopt, [&](vardeen::LaunchContext& context) {
            context.read_game_output = [&reads, &row](support::PipedChild& game, std::string& into,
                                                      const std::function<bool()>& stop) {
                ++reads;
                // The first read succeeds, so the first piece reaches the log; the second throws,
                // and with fails_again every later read throws too.
                if (reads == 2 || (reads > 2 && row.fails_again)) {
                    throw std::system_error(EIO, std::generic_category(), "pipe read failed");
                }
                // Other reads are passed to the real pipe read.
                return game.read(into, stop);
            };
        });
        EXPECT_EQ(seen.finished(), std::vector<std::string>{"1:В грі"});
        ASSERT_FALSE(seen.events.empty());
        EXPECT_EQ(seen.events.back(), "status:PLAY");
        // The first piece was written, then the error reported.
        const std::string log = read_text(folder_ / "game.log");
        EXPECT_TRUE(log.starts_with("Vardeen stand-in game started\r\n")) << log.substr(0, 80);
        // The long token must not appear in the log.
        EXPECT_EQ(log.find(long_token), std::string::npos);
        const auto lines = diagnostics();
        // The read error is reported as a diagnostic while the launch still ends with PLAY.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("Log capture error: ") &&
                   line.find("pipe read failed") != std::string::npos;
        }));
    }
}

TEST_F(Launch, AGameLogThatCannotBeOpenedStillEndsWithPlay) {
    // A directory at the log's path makes opening it as a file fail.
    fs::create_directories(folder_ / "game.log");
    const Seen seen = launch();
    // A log that cannot be opened is reported as a diagnostic and does not stop the launch.
    EXPECT_EQ(seen.finished(), std::vector<std::string>{"1:В грі"});
    EXPECT_EQ(seen.events.back(), "status:PLAY");
    const auto lines = diagnostics();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("Log capture error: ");
    }));
}

}  // namespace

#endif
