#include <gtest/gtest.h>

#include <QStackedWidget>
#include <QWidget>

#include "vardeen/ui/main_window.hpp"
#include "vardeen/ui/tab_factory.hpp"

namespace {

using vardeen::ui::MainWindow;

TEST(MainWindowPages, SixPagesInNavigationOrder) {
    const auto tabs = vardeen::ui::placeholder_tab_factory();
    MainWindow window(*tabs);
    const QStringList ids = {"home", "news", "mods", "shaders", "account", "settings"};
    ASSERT_EQ(window.tabs_stack()->count(), 6);
    for (int i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(window.tab_indices().value(ids[i], -1), i);
        EXPECT_EQ(window.tabs_stack()->widget(i)->objectName(), ids[i]);
    }
    EXPECT_EQ(window.tabs_stack()->currentIndex(), 0);
    // Placeholder pages list no versions.
    EXPECT_EQ(window.tab_home(), nullptr);

    window.switch_tab("shaders");
    EXPECT_EQ(window.tabs_stack()->currentIndex(), 3);
    window.switch_tab("nowhere");
    EXPECT_EQ(window.tabs_stack()->currentIndex(), 3);
}

}  // namespace
