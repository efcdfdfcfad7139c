#pragma once
// The launcher's one top-level window: frameless, with a stack of full-size layers (background
// gradient, leaves, grid, glows, interface). The interface (title bar, sidebar, top bar, six
// pages) stays hidden until the start-up check has answered.

#include <functional>
#include <memory>
#include <optional>

#include <QMainWindow>
#include <QMap>
#include <QString>
#include <nlohmann/json.hpp>

#include "vardeen/ui/tab_factory.hpp"

class QLabel;
class QSizeGrip;
class QStackedWidget;

namespace vardeen {
class Config;
}

namespace vardeen::ui {

class CustomTitleBar;
class CustomUpdateDialog;
class GlowCircles;
class GridWidget;
class ParticleWidget;
class Sidebar;
class StartupWorker;

// The system's critical message box over `parent`, modal; its text (which may carry the
// backend's words) is shown as its characters, never as markup.
void show_critical(QWidget* parent, const QString& title, const QString& text);

// What the window does outside itself; tests replace each.
struct ShellHooks {
    // Makes the start-up check (default: a StartupWorker asking the backend).
    std::function<std::unique_ptr<StartupWorker>()> make_startup_worker;
    // Ends the program with `status` (default: hides the window and ends the event loop).
    std::function<void(int status)> exit_process;
    // The system's critical message box.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> critical;
    // Makes the update dialog for a policy record (default: CustomUpdateDialog with the real
    // self-update).
    std::function<CustomUpdateDialog*(const nlohmann::ordered_json& policy, QWidget* parent)>
        make_update_dialog;
    // Runs a dialog modally (default: exec).
    std::function<void(CustomUpdateDialog& dialog)> run_dialog;
    // The server label of the top bar (default: the deployment's).
    std::optional<QString> server_label;
    // The configuration the top bar's nickname is read from (default: config_manager()).
    const Config* config = nullptr;
};

class MainWindow : public QMainWindow, public MainWindowAccess {
    Q_OBJECT

  public:
    // Builds the window with the pages `tabs` makes and starts the start-up check; does not
    // show the window.
    explicit MainWindow(TabFactory& tabs, ShellHooks hooks = {});
    ~MainWindow() override;

    void update_top_bar_nick() override;
    VersionListOwner* tab_home() override;

    QWidget* ui_layer() const { return ui_layer_; }
    QWidget* central() const { return central_; }
    QSizeGrip* size_grip() const { return size_grip_; }
    CustomTitleBar* title_bar() const { return title_bar_; }
    Sidebar* sidebar() const { return sidebar_; }
    ParticleWidget* leaf_layer() const { return leaf_layer_; }
    QStackedWidget* tabs_stack() const { return tabs_stack_; }
    QLabel* lbl_nick() const { return lbl_nick_; }
    const QMap<QString, int>& tab_indices() const { return tab_indices_; }
    StartupWorker* startup_worker() const { return startup_worker_.get(); }
    CustomUpdateDialog* update_dialog() const { return update_dialog_; }

  public Q_SLOTS:
    void on_startup_verified(bool success, const QString& message,
                             const nlohmann::ordered_json& data);
    void toggle_maximized();
    // Shows the page of `tab_id`; an id without a page changes nothing.
    void switch_tab(const QString& tab_id);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void init_ui(TabFactory& tabs);
    void reveal();

    ShellHooks hooks_;
    QWidget* central_ = nullptr;
    QWidget* bg_layer_ = nullptr;
    ParticleWidget* leaf_layer_ = nullptr;
    GridWidget* grid_layer_ = nullptr;
    GlowCircles* glow_layer_ = nullptr;
    QWidget* ui_layer_ = nullptr;
    QSizeGrip* size_grip_ = nullptr;
    CustomTitleBar* title_bar_ = nullptr;
    Sidebar* sidebar_ = nullptr;
    QLabel* lbl_nick_ = nullptr;
    QStackedWidget* tabs_stack_ = nullptr;
    QWidget* tab_home_ = nullptr;
    QMap<QString, int> tab_indices_;
    CustomUpdateDialog* update_dialog_ = nullptr;
    std::unique_ptr<StartupWorker> startup_worker_;
};

}  // namespace vardeen::ui
