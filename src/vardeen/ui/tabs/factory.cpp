// The launcher's pages by navigation id. Each page's developer replaces its placeholder here.

#include "vardeen/ui/tabs/factory.hpp"

#include <memory>
#include <utility>

#include <QWidget>

#include "vardeen/ui/tabs/account.hpp"
#include "vardeen/ui/tabs/home.hpp"
#include "vardeen/ui/tabs/settings.hpp"

namespace vardeen::ui {

namespace {

class LauncherTabFactory final : public TabFactory {
  public:
    explicit LauncherTabFactory(TabEnvironment environment)
        : environment_(std::move(environment)) {}

    // Three ids get real pages. Every other id, unknown ones included, goes to the placeholder
    // factory, which names its own page.
    QWidget* create(const QString& id, MainWindowAccess& window) override {
        QWidget* page = nullptr;
        if (id == QStringLiteral("home")) {
            // Each page gets its own copy of the environment, and gets the window as its way to
            // call back into the main window.
            page = new HomeTab(window, environment_);
        } else if (id == QStringLiteral("account")) {
            page = new AccountTab(window, environment_);
        } else if (id == QStringLiteral("settings")) {
            page = new SettingsTab(window, environment_);
        } else {
            return placeholders_->create(id, window);
        }
        // Naming real pages here means every page, real or placeholder, carries its id as its
        // object name.
        page->setObjectName(id);
        return page;
    }

  private:
    const TabEnvironment environment_;
    // Each launcher factory makes its own placeholder factory when it is built.
    std::unique_ptr<TabFactory> placeholders_ = placeholder_tab_factory();
};

}  // namespace

std::unique_ptr<TabFactory> launcher_tab_factory(TabEnvironment environment) {
    return std::make_unique<LauncherTabFactory>(std::move(environment));
}

std::unique_ptr<TabFactory> launcher_tab_factory() {
    // The program's pages use the process environment. Other callers can pass their own
    // environment to the overload above.
    return launcher_tab_factory(TabEnvironment::from_process());
}

}  // namespace vardeen::ui
