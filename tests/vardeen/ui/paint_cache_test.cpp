/*
 * Checks cache_painting and skip_empty_backgrounds by building each widget twice on identical
 * patterned grounds, one left alone and one treated, and comparing grabbed pictures. Two pictures
 * match when no colour channel differs by more than 1. The gradient ground makes a missing or
 * doubled translucent layer show as a difference. Pictures are taken both right after setup or a
 * change and again after processEvents, so both the first paint and later repaints are compared.
 */
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "vardeen/ui/fonts.hpp"
#include "vardeen/ui/paint_cache.hpp"

namespace {

// The largest difference of one colour channel between two pictures of the same size.
int largest_difference(const QImage& a, const QImage& b) {
    // A size mismatch is recorded but the loop still compares the common area.
    EXPECT_EQ(a.size(), b.size());
    int largest = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // Alpha is left out; only red, green and blue are compared.
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

// A patterned ground (so a missing or doubled translucent layer shows) with one widget on it.
struct Scene {
    // The maker's widget is placed on the ground at 10,10, size 230x56, so both scenes of a pair
    // have the same geometry.
    explicit Scene(const std::function<QWidget*()>& make) {
        ground.resize(260, 80);
        ground.setStyleSheet(
            "QWidget#ground { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #402000, "
            "stop:1 #002040); }");
        ground.setObjectName("ground");
        widget = make();
        widget->setParent(&ground);
        widget->setGeometry(10, 10, 230, 56);
        ground.show();
        // Showing and activating the window changes the look once more.
        QCoreApplication::processEvents();
    }
    // grab paints the ground with its child, giving one picture of the whole scene.
    QImage picture() { return ground.grab().toImage(); }

    QWidget ground;
    QWidget* widget = nullptr;
};

// A translucent fill and border, a rounded corner and a distinct pressed fill, so text, pressed
// state, style and size changes all alter its look.
QPushButton* nav_button() {
    auto* button = new QPushButton(QString::fromUtf8("🏠  Головна"));
    QFont font("Segoe UI", 12);
    font.setBold(true);
    button->setFont(font);
    button->setStyleSheet(
        "QPushButton { background-color: rgba(245,200,66,0.13); color: #ffe566; border: none; "
        "border-left: 3px solid rgba(245,200,66,0.45); border-top-right-radius: 8px; "
        "text-align: left; padding-left: 10px; } "
        "QPushButton:pressed { background-color: rgba(0,0,0,0.5); }");
    return button;
}

// Its semi-transparent styled background lies over the gradient, so painting it twice or not at
// all would change the picture.
QLabel* translucent_label() {
    // The toolkit paints a styled background before the widget's own painting.
    auto* label = new QLabel(QString::fromUtf8("🌾 TREMWICK"));
    label->setFont(QFont("Segoe UI Emoji", 20));
    label->setStyleSheet("color: #ffe566; background: rgba(255,255,255,0.3); border: none;");
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel* rich_label() {
    // Rich text mixes a coloured span with plain text in one label.
    auto* label = new QLabel("<span style='color:#4aadec'>● Online</span> 3/20");
    label->setTextFormat(Qt::RichText);
    return label;
}

TEST(PaintCache, CopiesLookLikeThePaintingItReplaces) {
    // Installed once before both scenes are built, so plain and cached widgets resolve the same
    // fonts.
    vardeen::ui::install_font_substitutes();
    const std::function<QWidget*()> makers[] = {nav_button, translucent_label, rich_label};
    for (const auto& make : makers) {
        Scene plain(make);
        Scene cached(make);
        // Applied to only one of the two scenes before any picture is taken.
        vardeen::ui::cache_painting(cached.widget);
        const QImage expected = plain.picture();
        // The first paint is the widget's own; the picture is made after it.
        EXPECT_LE(largest_difference(cached.picture(), expected), 1);
        // After pending events run, the cached widget must still match the plain picture.
        QCoreApplication::processEvents();
        EXPECT_LE(largest_difference(cached.picture(), expected), 1)
            << cached.widget->metaObject()->className();
    }
}

TEST(PaintCache, AChangedLookIsNeverCopiedFromAnOlderPicture) {
    Scene plain(nav_button);
    Scene cached(nav_button);
    vardeen::ui::cache_painting(cached.widget);
    // The first picture gives the cache a painting to keep before any change is made.
    cached.picture();
    QCoreApplication::processEvents();

    const std::function<void(QPushButton&)> changes[] = {
        [](QPushButton& b) { b.setText(QString::fromUtf8("🧩  Моди")); },
        [](QPushButton& b) { b.setDown(true); },
        [](QPushButton& b) { b.setEnabled(false); },
        [](QPushButton& b) {
            b.setStyleSheet("QPushButton { background-color: transparent; color: #9e854a; }");
        },
        [](QPushButton& b) { b.resize(180, 40); },
    };
    int step = 0;
    for (const auto& change : changes) {
        ++step;
        // Taken before the change, to prove each change really alters the look.
        const QImage before = plain.picture();
        change(static_cast<QPushButton&>(*plain.widget));
        change(static_cast<QPushButton&>(*cached.widget));
        const QImage after = plain.picture();
        // Without a visible difference the next checks would pass even if the stale picture were
        // reused.
        ASSERT_GT(largest_difference(after, before), 1) << "change " << step << " shows";
        EXPECT_LE(largest_difference(cached.picture(), after), 1);
        QCoreApplication::processEvents();
        // After events run, the cached widget still matches the plain widget's current look.
        EXPECT_LE(largest_difference(cached.picture(), plain.picture()), 1);
    }
}

// A page whose rule "background: transparent" reaches every widget on it, with one label that
// has a background of its own.
QWidget* transparent_page() {
    // The page's rule reaches its children, so "plain" paints no background of its own while
    // "tinted" overrides it with a translucent fill and a border.
    auto* page = new QWidget;
    page->setStyleSheet("background: transparent;");
    auto* plain = new QLabel("plain", page);
    plain->setObjectName("plain");
    plain->setGeometry(5, 5, 100, 20);
    auto* tinted = new QLabel("tinted", page);
    tinted->setObjectName("tinted");
    tinted->setStyleSheet("QLabel { background: rgba(255,255,255,0.3); border: 1px solid red; }");
    tinted->setGeometry(5, 30, 100, 20);
    return page;
}

TEST(EmptyBackgrounds, OnlyBackgroundsThatPaintNothingAreSkippedAndTheLookStays) {
    Scene plain(transparent_page);
    Scene skipping(transparent_page);
    vardeen::ui::skip_empty_backgrounds(skipping.widget);
    const QImage expected = plain.picture();
    EXPECT_LE(largest_difference(skipping.picture(), expected), 1);
    const auto skipped = [&](const char* name) {
        QWidget* widget =
            name == nullptr ? skipping.widget : skipping.widget->findChild<QWidget*>(name);
        // A skipped background is marked by WA_NoSystemBackground; a null name means the page
        // itself.
        return widget->testAttribute(Qt::WA_NoSystemBackground);
    };
    EXPECT_TRUE(skipped(nullptr));
    EXPECT_TRUE(skipped("plain"));
    EXPECT_FALSE(skipped("tinted"));
    EXPECT_LE(largest_difference(skipping.picture(), expected), 1);

    // A background that appears later is painted from then on.
    for (Scene* scene : {&plain, &skipping}) {
        // Both scenes change the same way, so their pictures stay comparable.
        scene->widget->findChild<QLabel*>("plain")->setStyleSheet(
            "QLabel { background: rgba(0,255,0,0.5); }");
    }
    const QImage changed = plain.picture();
    ASSERT_GT(largest_difference(changed, expected), 1);
    EXPECT_LE(largest_difference(skipping.picture(), changed), 1);
    // Once the label has a real background it is no longer skipped.
    EXPECT_FALSE(skipped("plain"));
    EXPECT_LE(largest_difference(skipping.picture(), changed), 1);
}

}  // namespace
