// The launcher's pages by navigation id. Each page's developer replaces its placeholder here.

#include <memory>

#include <QWidget>

#include "vardeen/ui/tab_factory.hpp"

namespace vardeen::ui {

namespace {

class LauncherTabFactory final : public TabFactory {
  public:
    QWidget* create(const QString& id, MainWindowAccess& window) override {
        return placeholders_->create(id, window);
    }

  private:
    std::unique_ptr<TabFactory> placeholders_ = placeholder_tab_factory();
};

}  // namespace

std::unique_ptr<TabFactory> launcher_tab_factory() {
    return std::make_unique<LauncherTabFactory>();
}

}  // namespace vardeen::ui
