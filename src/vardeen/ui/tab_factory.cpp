#include "vardeen/ui/tab_factory.hpp"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace vardeen::ui {

namespace {

class PlaceholderTabFactory final : public TabFactory {
  public:
    QWidget* create(const QString& id, MainWindowAccess& /*window*/) override {
        auto* page = new QWidget;
        // The id becomes the object name, as the launcher factory does for its real pages, so
        // every page carries its id the same way.
        page->setObjectName(id);
        auto* layout = new QVBoxLayout(page);
        auto* label = new QLabel(id, page);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet("color: #6a5030; background: transparent; border: none;");
        layout->addWidget(label);
        return page;
    }
};

}  // namespace

// Each call gives a new factory. It holds no state, so several can exist side by side.
std::unique_ptr<TabFactory> placeholder_tab_factory() {
    return std::make_unique<PlaceholderTabFactory>();
}

}  // namespace vardeen::ui
