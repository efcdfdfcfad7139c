/*
 * Builds the environment the tabs run on. with() fills in the configuration, the data folder and
 * the default removal, confirmation and folder-opening operations. over_services() starts from
 * with() and adds a LaunchContext's deployment addresses, session options, download bound and a
 * launcher factory. from_process() applies over_services() to the process-wide context.
 * config_text and config_bool read one key and return the fallback whenever the stored JSON has
 * another type.
 */
#include "vardeen/ui/tabs/tab_environment.hpp"

#include <stdexcept>
#include <utility>

#include <QDesktopServices>
#include <QUrl>

#include "support/files.hpp"
#include "vardeen/config.hpp"
#include "vardeen/deployment.hpp"
#include "vardeen/launcher_core.hpp"
#include "vardeen/ui/tabs/confirm_dialog.hpp"

namespace vardeen::ui {

TabEnvironment TabEnvironment::with(Config& config, std::filesystem::path app_folder) {
    TabEnvironment environment;
    environment.config = &config;
    environment.app_folder = std::move(app_folder);
    environment.remove_version = support::remove_tree;
    environment.confirm = confirm_with_dialog;
    // The path goes through UTF-16 into QString so that non-ASCII folder names reach the URL
    // intact. A false result from openUrl is turned into an exception, so callers see one failure
    // path.
    environment.open_folder = [](const std::filesystem::path& folder) {
        const QString path = QString::fromStdU16String(folder.u16string());
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
            // The launcher's own words, shown to the player after "❌ Помилка: ".
            throw std::runtime_error(
                (QStringLiteral("система не змогла відкрити папку ") + path).toStdString());
        }
    };
    return environment;
}

TabEnvironment TabEnvironment::from_process() {
    return over_services(LaunchContext::process_wide());
}

TabEnvironment TabEnvironment::over_services(const LaunchContext& services) {
    TabEnvironment environment = with(*services.config, services.app_folder);
    const Deployment& settings = services.deployment;
    environment.api_base = settings.api_base;
    environment.status_service = settings.status_service;
    environment.community_server = settings.community_server;
    environment.session = settings.session_options();
    environment.max_download_size = settings.max_download_size;
    // The lambda holds its own copy of `services`. Each call builds a fresh LauncherCore over that
    // copy, so the environment does not depend on the caller's context outliving this call.
    environment.make_launcher = [services] { return std::make_unique<LauncherCore>(services); };
    return environment;
}

QString config_text(const Config& config, const char* key, const QString& fallback) {
    // Any non-string value gives the fallback. A key holding 5 or true yields `fallback`, not "5"
    // or "true".
    const support::Json value = config.get(key);
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : fallback;
}

bool config_bool(const Config& config, const char* key, bool fallback) {
    const support::Json value = config.get(key);
    return value.is_boolean() ? value.get<bool>() : fallback;
}

}  // namespace vardeen::ui
