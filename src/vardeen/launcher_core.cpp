#include "vardeen/launcher_core.hpp"

#include <iostream>

#include "vardeen/api_client.hpp"
#include "vardeen/config.hpp"
#include "vardeen/constants.hpp"

namespace vardeen {

struct LauncherCore::Impl {
    LaunchContext context;
};

LaunchSnapshot take_snapshot(const Config& config) {
    LaunchSnapshot snapshot;
    const auto nickname = config.get("nickname", "");
    snapshot.nickname = nickname.is_string() ? nickname.get<std::string>() : "";
    const auto ram = config.get("ram", 4096);
    snapshot.ram = ram.is_number() ? ram.get<long long>() : 4096;
    const auto jvm_args = config.get("jvm_args", "");
    snapshot.jvm_args = jvm_args.is_string() ? jvm_args.get<std::string>() : "";
    return snapshot;
}

LaunchContext LaunchContext::process_wide() {
    LaunchContext context;
    context.app_folder = vardeen::app_folder();
    context.api = &api_client();
    context.config = &config_manager();
    context.deployment = vardeen::deployment();
    context.diagnostic = [](const std::string& line) { std::cout << line << std::endl; };
    return context;
}

LauncherCore::LauncherCore() : LauncherCore(LaunchContext::process_wide()) {}

LauncherCore::LauncherCore(LaunchContext context)
    : impl_(std::make_unique<Impl>(Impl{std::move(context)})) {}

LauncherCore::~LauncherCore() = default;

void LauncherCore::launch(const std::string& version_id) {
    static_cast<void>(version_id);
    Q_EMIT signals.finished(false, QStringLiteral("Запуск ще не готовий"));
}

bool LauncherCore::is_running() const {
    return false;
}

}  // namespace vardeen
