#pragma once
// The home page: brand, server status badge, version selector, Play and the launch feedback.

#include <memory>
#include <optional>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "vardeen/ui/tab_factory.hpp"
#include "vardeen/ui/tabs/server_status.hpp"
#include "vardeen/ui/tabs/tab_environment.hpp"

class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;

namespace vardeen {
class LauncherCore;
}

namespace vardeen::ui {

class VersionFetcher;

class HomeTab : public QWidget, public VersionListOwner {
    Q_OBJECT

  public:
    // Starts the version list fetch and the server status poll at once.
    HomeTab(MainWindowAccess& main_window, TabEnvironment environment, QWidget* parent = nullptr);
    // Stops both workers and the launch pipeline and waits for them.
    ~HomeTab() override;

    // Refills the selector from the last list (or the built-in one before any list came).
    void populate_versions() override;
    // Refills the selector from `v_list` and keeps it as the last list.
    void populate_versions(const QStringList& v_list);
    void start_launch();
    void update_status(const QString& text);
    void update_progress(int p);
    void on_launched(bool success, const QString& msg);
    void update_server_status(const ServerStatus& data);
    // The badge's press: the menu of the players online, when there are any.
    void show_player_list();
    // The menu show_player_list() runs; null when nobody is online.
    QMenu* build_player_menu();
    // Asks both workers to stop (the application is quitting); waiting is the destructor's.
    void stop_workers();

    QComboBox* version_combo() const { return version_combo_; }
    QPushButton* launch_btn() const { return launch_btn_; }
    QLabel* status_lbl() const { return status_lbl_; }
    QProgressBar* pbar() const { return pbar_; }
    QLabel* status_badge() const { return status_badge_; }
    const QStringList& online_players_list() const { return online_players_list_; }
    VersionFetcher* fetcher() const { return fetcher_.get(); }
    StatusFetcher* status_fetcher() const { return status_fetcher_.get(); }
    LauncherCore* launcher_core() const { return launcher_core_.get(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refill(const QStringList& ids);
    void show_badge_tip();

    MainWindowAccess& main_window_;
    const TabEnvironment environment_;
    std::unique_ptr<LauncherCore> launcher_core_;
    QLabel* status_badge_ = nullptr;
    QComboBox* version_combo_ = nullptr;
    QPushButton* launch_btn_ = nullptr;
    QLabel* status_lbl_ = nullptr;
    QProgressBar* pbar_ = nullptr;
    std::unique_ptr<VersionFetcher> fetcher_;
    std::unique_ptr<StatusFetcher> status_fetcher_;
    QStringList online_players_list_;
    std::optional<QStringList> last_v_list_;
};

}  // namespace vardeen::ui
