#pragma once
// The launcher's one top-level window.

#include <QMainWindow>
#include <QMap>
#include <QString>

#include "vardeen/ui/tab_factory.hpp"

class QLabel;
class QStackedWidget;

namespace vardeen::ui {

class MainWindow : public QMainWindow, public MainWindowAccess {
    Q_OBJECT

  public:
    // Builds the window with the pages `tabs` makes; does not show it.
    explicit MainWindow(TabFactory& tabs);

    void update_top_bar_nick() override;
    VersionListOwner* tab_home() override;

    QStackedWidget* tabs_stack() const { return tabs_stack_; }
    QLabel* lbl_nick() const { return lbl_nick_; }
    const QMap<QString, int>& tab_indices() const { return tab_indices_; }

  public Q_SLOTS:
    // Shows the page of `tab_id`; an id without a page changes nothing.
    void switch_tab(const QString& tab_id);

  private:
    void init_ui(TabFactory& tabs);

    QLabel* lbl_nick_ = nullptr;
    QStackedWidget* tabs_stack_ = nullptr;
    QWidget* tab_home_ = nullptr;
    QMap<QString, int> tab_indices_;
};

}  // namespace vardeen::ui
