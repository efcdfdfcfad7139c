#include "vardeen/ui/main_window.hpp"

#include <string>

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "vardeen/config.hpp"

namespace vardeen::ui {

namespace {
const char* const kPageIds[] = {"home", "news", "mods", "shaders", "account", "settings"};
}

MainWindow::MainWindow(TabFactory& tabs) {
    init_ui(tabs);
}

void MainWindow::init_ui(TabFactory& tabs) {
    resize(1100, 660);
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    lbl_nick_ = new QLabel(central);
    update_top_bar_nick();
    layout->addWidget(lbl_nick_);
    tabs_stack_ = new QStackedWidget(central);
    for (const char* id : kPageIds) {
        QWidget* page = tabs.create(id, *this);
        if (tab_home_ == nullptr && QString(id) == "home") {
            tab_home_ = page;
        }
        tab_indices_.insert(id, tabs_stack_->addWidget(page));
    }
    layout->addWidget(tabs_stack_);
    switch_tab("home");
}

void MainWindow::update_top_bar_nick() {
    const auto nick = config_manager().get("nickname", "");
    const std::string text = nick.is_string() ? nick.get<std::string>() : std::string();
    lbl_nick_->setText(text.empty() ? QString::fromUtf8("👤  Встанови нікнейм")
                                    : QString::fromUtf8("👤  ") + QString::fromStdString(text));
}

VersionListOwner* MainWindow::tab_home() {
    return dynamic_cast<VersionListOwner*>(tab_home_);
}

void MainWindow::switch_tab(const QString& tab_id) {
    const auto found = tab_indices_.find(tab_id);
    if (found != tab_indices_.end()) {
        tabs_stack_->setCurrentIndex(found.value());
    }
}

}  // namespace vardeen::ui
