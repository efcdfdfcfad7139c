/*
 * Builds the fixed 220 px navigation column from top to bottom: brand labels, a separator, five
 * page buttons, a stretch, another separator, the settings button and the version label. Every
 * label and button goes through cache_painting as it is made. add_nav stores each id with its
 * button in nav_btns_, in the order they are made. A click runs set_active, which calls highlight
 * and then emits nav_signal. highlight finds buttons by id through nav_button and swaps each
 * button's whole style sheet between the active and inactive texts.
 */
#include "vardeen/ui/sidebar.hpp"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "vardeen/ui/paint_cache.hpp"

namespace vardeen::ui {

namespace {

// An empty style leaves the label with only what it inherits from the sidebar's sheet. Painting is
// cached only after the font, sheet and alignment are set.
QLabel* centred_label(const QString& text, const QFont& font, const QString& style) {
    auto* label = new QLabel(text);
    label->setFont(font);
    if (!style.isEmpty()) {
        label->setStyleSheet(style);
    }
    label->setAlignment(Qt::AlignCenter);
    cache_painting(label);
    return label;
}

// Takes the font by value, so a temporary can be passed and the caller's font is left unchanged.
QFont bold(QFont font) {
    font.setBold(true);
    return font;
}

}  // namespace

Sidebar::Sidebar(const QString& version, QWidget* parent) : QWidget(parent) {
    setFixedWidth(220);
    // The QWidget selector also matches every child widget. That is why the text labels, the brand
    // box and the buttons set a transparent background and no border of their own.
    setStyleSheet(
        "QWidget { background-color: rgba(6,4,0,0.96); "
        "border-right: 1px solid rgba(245,200,66,0.12); }");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 18, 10, 18);
    layout->setSpacing(3);

    auto* brand = new QVBoxLayout;
    brand->setAlignment(Qt::AlignCenter);
    brand->setContentsMargins(0, 0, 0, 14);
    brand->addWidget(centred_label(QString::fromUtf8("🌾"), QFont("Segoe UI Emoji", 36), {}));
    brand->addWidget(centred_label("TREMWICK", bold(QFont("Courier New", 13)),
                                   "color: #ffe566; background: transparent; border: none;"));
    brand->addWidget(centred_label("Minecraft Server", QFont("Segoe UI", 10),
                                   "color: #9e854a; background: transparent; border: none;"));
    auto* brand_box = new QWidget;
    brand_box->setStyleSheet("background: transparent; border: none;");
    brand_box->setLayout(brand);
    layout->addWidget(brand_box);

    layout->addWidget(sep());
    add_nav("home", QString::fromUtf8("🏠"), QString::fromUtf8("Головна"), layout);
    add_nav("news", QString::fromUtf8("📰"), QString::fromUtf8("Новини"), layout);
    add_nav("mods", QString::fromUtf8("🧩"), QString::fromUtf8("Моди"), layout);
    add_nav("shaders", QString::fromUtf8("✨"), QString::fromUtf8("Шейдери"), layout);
    add_nav("account", QString::fromUtf8("👤"), QString::fromUtf8("Акаунт"), layout);
    layout->addStretch();
    layout->addWidget(sep());
    add_nav("settings", QString::fromUtf8("⚙"), QString::fromUtf8("Налаштування"), layout);

    auto* version_label = centred_label("v" + version, QFont("Segoe UI", 10),
                                        "color: #2e2510; background: transparent; border: none;");
    version_label->setContentsMargins(0, 6, 0, 0);
    layout->addWidget(version_label);
}

QFrame* Sidebar::sep() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet("background-color: rgba(245,200,66,0.13); border: none;");
    line->setFixedHeight(1);
    return line;
}

void Sidebar::add_nav(const QString& id_str, const QString& icon, const QString& text,
                      QVBoxLayout* layout) {
    auto* button = new QPushButton(icon + "  " + text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(38);
    // Chosen with the mouse, like the title bar's buttons: a click leaves the keyboard where it
    // was, and the column never holds a focus that its looks do not show.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(bold(QFont("Segoe UI", 12)));
    cache_painting(button);
    // The order of these calls sets the order nav_ids reports, and which button nav_button finds
    // first when an id repeats.
    nav_btns_.emplace_back(id_str, button);
    set_nav_style(button, false);
    // The id is captured by value, so each button keeps its own copy after add_nav returns.
    connect(button, &QPushButton::clicked, this, [this, id_str] { set_active(id_str); });
    layout->addWidget(button);
}

QString Sidebar::active_style() {
    return "QPushButton { background-color: rgba(245,200,66,0.13); color: #ffe566; border: none; "
           "border-left: 3px solid rgba(245,200,66,0.45); border-top-right-radius: 8px; "
           "border-bottom-right-radius: 8px; text-align: left; padding-left: 10px; }";
}

QString Sidebar::inactive_style() {
    return "QPushButton { background-color: transparent; color: #9e854a; border: none; "
           "border-left: 3px solid transparent; border-top-right-radius: 8px; "
           "border-bottom-right-radius: 8px; text-align: left; padding-left: 10px; } "
           "QPushButton:hover { background-color: rgba(245,200,66,0.07); color: #c8a040; }";
}

void Sidebar::set_nav_style(QPushButton* btn, bool active) {
    btn->setStyleSheet(active ? active_style() : inactive_style());
}

// Searches the few buttons one by one. When an id repeats, only its first button is ever returned.
QPushButton* Sidebar::nav_button(const QString& id_str) const {
    for (const auto& [id, button] : nav_btns_) {
        if (id == id_str) {
            return button;
        }
    }
    return nullptr;
}

QStringList Sidebar::nav_ids() const {
    QStringList ids;
    for (const auto& entry : nav_btns_) {
        ids << entry.first;
    }
    return ids;
}

void Sidebar::set_active(const QString& id_str) {
    highlight(id_str);
    Q_EMIT nav_signal(id_str);
}

void Sidebar::highlight(const QString& id_str) {
    // Nothing is restyled on the first call, while the optional is still empty, or when the stored
    // id is empty.
    if (active_id_ && !active_id_->isEmpty()) {
        if (QPushButton* previous = nav_button(*active_id_)) {
            set_nav_style(previous, false);
        }
    }
    // The id is stored even when no button has it. The old button is then made plain and none is
    // highlighted: highlight("x") leaves all six buttons inactive.
    active_id_ = id_str;
    if (QPushButton* current = nav_button(id_str)) {
        set_nav_style(current, true);
    }
}

}  // namespace vardeen::ui
