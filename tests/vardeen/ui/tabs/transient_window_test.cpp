// Waiting on windows that close themselves: a tooltip or pop-up that goes (and is deleted) while
// a test waits for it is shown again, and the test's work is done on one that still shows.

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "tab_test_support.hpp"

namespace {

enum class Goes { Never, AtOnce, OncePainted };

// A tooltip that closes and deletes itself with the next turn of the event loop, at once or once
// it has been painted, as one does on its own timer or on a late event of the window system.
class FleetingTip : public QLabel {
  public:
    explicit FleetingTip(Goes goes)
        : QLabel(QStringLiteral("tip"), nullptr, Qt::ToolTip), goes_(goes) {
        setAttribute(Qt::WA_DeleteOnClose);
        if (goes_ == Goes::AtOnce) {
            QTimer::singleShot(0, this, &QWidget::close);
        }
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        if (goes_ == Goes::OncePainted) {
            QTimer::singleShot(0, this, &QWidget::close);
        }
    }

  private:
    const Goes goes_;
};

TEST(TransientWindow, OneThatGoesIsShownAgainUntilItStays) {
    const struct {
        const char* name;
        Goes goes;  // the first two
    } rows[] = {{"stays", Goes::Never},
                {"goes at once", Goes::AtOnce},
                {"goes once painted", Goes::OncePainted}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int shown = 0;
        QPointer<QWidget> last;
        const auto show = [&] {
            last = new FleetingTip(shown++ < 2 ? row.goes : Goes::Never);
            last->show();
        };
        int used = 0;
        ASSERT_TRUE(tab_tests::while_shown(show, tab_tests::shown_tooltip, [&](QWidget& tip) {
            ++used;
            EXPECT_TRUE(tip.isVisible());
            EXPECT_EQ(&tip, last.data());
        }));
        EXPECT_EQ(used, 1);
        EXPECT_EQ(shown, row.goes == Goes::Never ? 1 : 3);
        delete last.data();
        tab_tests::settle();
    }
}

}  // namespace
