#pragma once
// What the tabs take from outside: the configuration, the data folder, the addresses, the waits,
// the launch pipeline and the few operating-system actions. The program uses from_process();
// tests point a copy at loopback fakes and stand-ins.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QString>

#include "support/http.hpp"
#include "support/json.hpp"
#include "vardeen/deployment.hpp"

class QWidget;

namespace vardeen {
class Config;
class LauncherCore;
struct LaunchContext;
}  // namespace vardeen

namespace vardeen::ui {

struct TabEnvironment {
    Config* config = nullptr;  // the process-wide configuration
    std::filesystem::path app_folder;
    std::string api_base;          // backend base address, no trailing "/"
    std::string status_service;    // server-status service base address
    std::string community_server;  // the server the status badge asks about
    support::http::SessionOptions session;
    // The bound of a file the file browser downloads (the deployment's max_download_size).
    std::uint64_t max_download_size = kDefaultMaxDownloadSize;

    std::chrono::milliseconds document_timeout{std::chrono::seconds(5)};
    std::chrono::milliseconds status_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds status_interval{std::chrono::seconds(30)};

    // The home tab's one launch pipeline.
    std::function<std::unique_ptr<LauncherCore>()> make_launcher;
    // Removes an installed version's folder (never following links); throws on failure.
    std::function<void(const std::filesystem::path&)> remove_version;
    // Asks the player to confirm; true when accepted. Default: the confirmation dialog.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> confirm;
    // Opens a folder in the system's file browser; throws on failure.
    std::function<void(const std::filesystem::path&)> open_folder;

    std::filesystem::path versions_folder() const { return app_folder / "versions"; }

    // The running program's: over_services(LaunchContext::process_wide()).
    static TabEnvironment from_process();
    // Over one set of services: their configuration, data folder and deployment addresses, the
    // real launch pipeline over the same services, the real removal, dialog and file browser.
    static TabEnvironment over_services(const LaunchContext& services);
    // The same operations with the given configuration and data folder; addresses empty.
    static TabEnvironment with(Config& config, std::filesystem::path app_folder);
};

// Typed reads of the configuration (a hand-edited file may hold any JSON): the value when it has
// the expected type, else `fallback`.
QString config_text(const Config& config, const char* key, const QString& fallback = {});
bool config_bool(const Config& config, const char* key, bool fallback);

}  // namespace vardeen::ui
