#include "tab_test_support.hpp"

#include <thread>

#include <QCoreApplication>
#include <QEvent>

namespace tab_tests {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Sandbox::Sandbox()
    : config(dir.path(), dir / "config.json"),
      environment(vardeen::ui::TabEnvironment::with(config, dir.path())) {
    environment.confirm = [](QWidget*, const QString&, const QString&) { return true; };
    environment.open_folder = [](const std::filesystem::path&) {};
}

}  // namespace tab_tests
