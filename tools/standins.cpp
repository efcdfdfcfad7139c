// The offline stand-in services behind scripts/run, all on loopback: the launcher's backend
// (policy, launch parameters, manifest and version list, news, the mods and shaders catalogues
// with small files and icons, the fallback Java runtime signed with a key made at start-up), the
// game vendor's services with one small version whose client jar is a tiny Java game, the loader
// metadata and a server-status service.
//
//   vardeen_standins --env FILE [--game-jar JAR]
//
// Once every service listens, FILE receives the launcher's settings as shell "export" lines
// (written whole, then renamed into place). The program runs until SIGINT or SIGTERM.

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "fakes/demo_game.hpp"
#include "fakes/http_server.hpp"
#include "fakes/vendor_mirror.hpp"
#include "fakes/zip_builder.hpp"
#include "platform/os.hpp"
#include "support/base64.hpp"
#include "support/digest.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/signature.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using support::Json;

constexpr char k_version[] = "vardeen-demo-1.0";
// A 1x1 picture for the catalogue cards.
constexpr char k_icon_png[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg"
    "==";

void reply(httplib::Response& res, const std::string& body, const std::string& type) {
    res.set_content(body, type);
}

// The fallback runtime: bin/java hands over to the Java found on this machine.
std::string fallback_runtime_archive() {
    const auto java = platform::find_program("java");
    const std::string target = java ? fs::canonical(*java).string() : "java";
    return fakes::zip_bytes({
        {"jre21/bin/java", "#!/bin/sh\nexec '" + target + "' \"$@\"\n", 0755},
        {"jre21/release", "JAVA_VERSION=\"stand-in\"\n", 0644},
    });
}

// The vendor's runtime list offering nothing for any name, so that the launcher's own Java search
// (a Java on the machine, then the signed fallback archive) decides, without a failed fetch.
std::string empty_runtime_list() {
    Json list =
        Json::parse(test_support::read_text(test_support::fixture("vendor/java-runtime-all.json")));
    for (auto& [platform, runtimes] : list.items()) {
        for (auto& [name, offers] : runtimes.items()) {
            offers = Json::array();
        }
    }
    return list.dump();
}

void add_backend(fakes::HttpServer& server, const support::Ed25519KeyPair& key) {
    const std::string base = server.url("/vardeen");
    server.get("/vardeen/api.php", [](const httplib::Request& req, httplib::Response& res) {
        const std::string action = req.get_param_value("action");
        if (action == "launcher_config") {
            reply(res, R"({"allowed": true, "min_version": "1.0.0", "version": "1.1.4",
                "downloadUrl": "", "changelog": "", "mandatory": false, "show_update": false})",
                  "application/json");
        } else if (action == "execution_params") {
            reply(res, R"({"server_ip": "127.0.0.1:25565", "jvm_args": ["-Dvardeen.standin=1"],
                "session_token": "standin-session-token"})",
                  "application/json");
        } else {
            res.status = 404;
            reply(res, R"({"detail": "Unknown action."})", "application/json");
        }
    });
    const std::string mod = "stand-in mod bytes\n";
    const std::string shader = "stand-in shader pack bytes\n";
    Json versions = Json::object();
    versions["versions"] = Json::array({k_version});
    versions["files"] =
        Json::array({Json{{"path", "mods/standin-mod.jar"}, {"hash", support::sha256_hex(mod)}}});
    server.get("/vardeen/versions.json", [document = versions.dump()](const auto&, auto& res) {
        reply(res, document, "application/json");
    });
    server.get("/vardeen/news.json", [](const auto&, auto& res) {
        reply(res, R"({"news": [
            {"tag": "Оновлення", "date": "17.12.2026", "emoji": "🛠", "title": "Офлайн-режим",
             "body": "Лаунчер працює з локальними службами-замінниками."},
            {"title": "Ласкаво просимо", "text": "Це новина без категорії і дати."}]})",
              "application/json");
    });
    const std::string icon = support::base64_decode(k_icon_png);
    for (const auto& [kind, name, bytes] :
         {std::tuple{std::string("mods"), std::string("standin-mod.jar"), mod},
          std::tuple{std::string("shaders"), std::string("standin-shaders.zip"), shader}}) {
        Json index = Json::object();
        index["files"] =
            Json::array({Json{{"name", name},
                              {"size", std::to_string(bytes.size()) + " B"},
                              {"url", base + "/" + kind + "/files/" + name},
                              {"icon", base + "/" + kind + "/icons/" + name + ".png"}}});
        server.get("/vardeen/" + kind + "/index.json",
                   [document = index.dump()](const auto&, auto& res) {
                       reply(res, document, "application/json");
                   });
        server.get("/vardeen/" + kind + "/files/" + name, [bytes](const auto&, auto& res) {
            reply(res, bytes, "application/octet-stream");
        });
        server.get("/vardeen/" + kind + "/icons/" + name + ".png",
                   [icon](const auto&, auto& res) { reply(res, icon, "image/png"); });
    }
    const std::string archive = fallback_runtime_archive();
    const std::string signature = support::ed25519_sign(archive, key.private_key);
    server.get("/vardeen/java/jre21.zip",
               [archive](const auto&, auto& res) { reply(res, archive, "application/zip"); });
    server.get("/vardeen/java/jre21.zip.sig", [signature](const auto&, auto& res) {
        reply(res, support::base64_encode(signature), "text/plain");
    });
}

// Fabric's metadata for the demo version (the game list) and its loaders (a real list).
void add_loader_metadata(fakes::HttpServer& server) {
    const std::string games = Json::array({Json{{"version", k_version}, {"stable", true}}}).dump();
    server.get("/v2/versions/game",
               [games](const auto&, auto& res) { reply(res, games, "application/json"); });
    const std::string loaders =
        test_support::read_text(test_support::fixture("loaders/fabric-meta-v2-loader-list.json"));
    server.get("/v2/versions/loader(/.*)?",
               [loaders](const auto&, auto& res) { reply(res, loaders, "application/json"); });
}

void add_status(fakes::HttpServer& server) {
    server.get("/v2/status/java/.*", [](const auto&, auto& res) {
        reply(res, R"({"online": true, "players": {"online": 2, "max": 20,
            "list": [{"name_raw": "Steve"}, {"name": "Alex"}]}})",
              "application/json");
    });
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<fs::path> env_file;
    fs::path game_jar = VARDEEN_GAME_JAR;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--env") {
            env_file = argv[i + 1];
        } else if (flag == "--game-jar") {
            game_jar = argv[i + 1];
        }
    }
    if (!env_file) {
        std::cerr << "usage: vardeen_standins --env FILE [--game-jar JAR]\n";
        return 2;
    }
    // Wait for the end signal on this thread only; the servers' threads never see it.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    try {
        fakes::MirrorOptions mirror_options;
        mirror_options.versions = {
            fakes::demo_game_version(k_version, test_support::read_text(game_jar))};
        mirror_options.runtime = false;
        mirror_options.max_file_size = 64;
        fakes::VendorMirror mirror(mirror_options);
        mirror.put(std::string(fakes::kRuntimeListPath), empty_runtime_list());

        const auto key = support::ed25519_generate();
        fakes::HttpServer backend;
        add_backend(backend, key);
        fakes::HttpServer services;
        add_loader_metadata(services);
        add_status(services);

        const std::vector<std::pair<std::string, std::string>> settings = {
            {"VARDEEN_API_BASE", backend.url("/vardeen")},
            {"VARDEEN_FALLBACK_JAVA_URL", backend.url("/vardeen/java/jre21.zip")},
            {"VARDEEN_SIGNING_KEY", support::base64_encode(key.public_key)},
            {"VARDEEN_DEFAULT_SERVER_IP", "127.0.0.1:25565"},
            {"VARDEEN_VENDOR_META", mirror.url()},
            {"VARDEEN_VENDOR_LIBRARIES", mirror.url("/libraries")},
            {"VARDEEN_VENDOR_ASSETS", mirror.url("/assets")},
            {"VARDEEN_FABRIC_META", services.url()},
            {"VARDEEN_STATUS_SERVICE", services.url()},
            {"VARDEEN_COMMUNITY_SERVER", "127.0.0.1"},
            {"VARDEEN_DEMO_VERSION", k_version},
        };
        std::string exports;
        for (const auto& [name, value] : settings) {
            exports += "export " + name + "='" + value + "'\n";
        }
        support::atomic_write(*env_file, exports);
        std::cout << "stand-in services ready:\n" << exports << std::flush;

        int received = 0;
        sigwait(&stop_signals, &received);
        std::cout << "stand-in services stopping\n";
    } catch (const std::exception& error) {
        std::cerr << "stand-in services failed: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
