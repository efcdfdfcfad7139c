#pragma once
// How the main window gets its six pages. The window asks a factory for each page by its
// navigation id and adopts the widget; the pages reach back to the window only through
// MainWindowAccess.

#include <memory>

#include <QString>

class QWidget;

namespace vardeen::ui {

// A page that lists the game versions and can be asked to list them again (the home page).
class VersionListOwner {
  public:
    virtual ~VersionListOwner() = default;
    virtual void populate_versions() = 0;
};

// What a page may call on the main window (window thread only).
class MainWindowAccess {
  public:
    virtual ~MainWindowAccess() = default;
    // Puts the current nickname into the top bar.
    virtual void update_top_bar_nick() = 0;
    // The home page, or nullptr when the window has none (or it lists no versions).
    virtual VersionListOwner* tab_home() = 0;
};

class TabFactory {
  public:
    virtual ~TabFactory() = default;
    // id: "home", "news", "mods", "shaders", "account", "settings". The page is made without a
    // parent; the window adopts it.
    virtual QWidget* create(const QString& id, MainWindowAccess& window) = 0;
};

// Plain pages that show only their id.
std::unique_ptr<TabFactory> placeholder_tab_factory();
// The launcher's real pages (placeholders for those not built yet).
std::unique_ptr<TabFactory> launcher_tab_factory();

}  // namespace vardeen::ui
