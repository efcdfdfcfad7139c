/*
 * Builds the settings page in the shared page column. It shows five cards (memory, game options,
 * Java arguments, data folder, installed versions), then a save button and a status line. Initial
 * values come from the environment's Config. Nothing is written until save_settings assigns each
 * control's value and calls try_save, reporting the outcome in the status line. The RAM slider
 * snaps to 512 MB steps through on_ram_change and shows its value with format_ram.
 * refresh_versions fills the versions card once at construction and again on each press of the
 * refresh button.
 */
#include "vardeen/ui/tabs/settings.hpp"

#include <charconv>
#include <cmath>
#include <exception>

#include <QCheckBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "vardeen/config.hpp"
#include "vardeen/ui/tabs/fonts.hpp"
#include "vardeen/ui/tabs/page_frame.hpp"

namespace vardeen::ui {
namespace {

// border: none keeps the card's QFrame rule from drawing an outline around the label, QLabel being
// a QFrame.
QLabel* card_title(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(font_of("Courier New", 11, true));
    label->setStyleSheet(QStringLiteral("color: #ffe566; border: none;"));
    return label;
}

QVBoxLayout* card_layout(QFrame* card, int spacing) {
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(spacing);
    return layout;
}

}  // namespace

// Below 1024 gives whole megabytes, so 512 gives "512 MB". From 1024 it gives gigabytes with one
// decimal: 1024 gives "1.0 GB", 1536 gives "1.5 GB" and 4096 gives "4.0 GB".
QString format_ram(int megabytes) {
    if (megabytes < 1024) {
        return QString::number(megabytes) + QStringLiteral(" MB");
    }
    // to_chars ignores the locale and rounds exactly like printf's "%.1f".
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, megabytes / 1024.0,
                                   std::chars_format::fixed, 1)
                         .ptr;
    // end marks where to_chars stopped; the buffer is not null-terminated, so the length is passed
    // explicitly.
    return QString::fromLatin1(buffer, static_cast<int>(end - buffer)) + QStringLiteral(" GB");
}

// The nearest multiple of 512. 1300/512 ≈ 2.54 gives 1536. The ties go to the even multiple: 768
// gives 1024, and 1280 also gives 1024.
int snap_ram(int megabytes) {
    // nearbyint rounds a tie to the even neighbour under the default rounding mode.
    return static_cast<int>(std::nearbyint(megabytes / 512.0)) * 512;
}

SettingsTab::SettingsTab(MainWindowAccess& main_window, TabEnvironment environment, QWidget* parent)
    : QWidget(parent), main_window_(main_window), environment_(std::move(environment)) {
    // Used only while building; save_settings reaches the Config again through environment_.
    const Config& config = *environment_.config;

    QVBoxLayout* inner_layout =
        build_page_column(this, QStringLiteral("⚙  НАЛАШТУВАННЯ"), PageColumn{520, 25, true});

    // Memory.
    const int ram = memory_megabytes(config.get("ram"));
    QFrame* ram_card = create_card();
    QVBoxLayout* ram_layout = card_layout(ram_card, 12);
    ram_layout->addWidget(card_title(QStringLiteral("💾  ОПЕРАТИВНА ПАМ'ЯТЬ (RAM)")));
    auto* ram_info = new QLabel(
        QStringLiteral("Виділіть достатньо пам'яті для комфортної гри (рекомендовано 4-8 ГБ)."));
    ram_info->setFont(font_of("Segoe UI", 11));
    ram_info->setStyleSheet(QStringLiteral("color: #9e854a; border: none;"));
    ram_info->setWordWrap(true);
    ram_layout->addWidget(ram_info);
    auto* slider_box = new QHBoxLayout;
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setMinimum(kRamMinimum);
    slider_->setMaximum(kRamMaximum);
    // Keyboard and page steps move 1024 from the current value; a drag can still land anywhere,
    // and on_ram_change snaps it.
    slider_->setSingleStep(1024);
    slider_->setPageStep(1024);
    slider_->setTickPosition(QSlider::TicksBelow);
    slider_->setTickInterval(2048);
    // Set before the connection at the end of the constructor, so the stored value is shown as it
    // is and not snapped until the slider moves.
    slider_->setValue(ram);
    slider_->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { border: 1px solid rgba(245, 200, 66, 0.2); height: 6px; "
        "background: rgba(0, 0, 0, 0.4); margin: 2px 0; border-radius: 3px; }"
        "QSlider::handle:horizontal { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
        "stop:0 #f5c842, stop:1 #c8960a); border: 1px solid #8a5a00; width: 18px; height: 18px; "
        "margin: -7px 0; border-radius: 9px; }"));
    // Formatted from the same stored value as the slider.
    ram_val_lbl_ = new QLabel(format_ram(ram));
    ram_val_lbl_->setFont(font_of("Courier New", 12, true));
    ram_val_lbl_->setStyleSheet(QStringLiteral("color: #fdf2cc; border: none;"));
    ram_val_lbl_->setMinimumWidth(70);
    ram_val_lbl_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    slider_box->addWidget(slider_);
    slider_box->addWidget(ram_val_lbl_);
    ram_layout->addLayout(slider_box);
    inner_layout->addWidget(ram_card);

    // Options.
    QFrame* opt_card = create_card();
    QVBoxLayout* opt_layout = card_layout(opt_card, 15);
    opt_layout->addWidget(card_title(QStringLiteral("🎮  ОПЦІЇ ГРИ")));
    cb_fullscreen_ = new QCheckBox(QStringLiteral("Запускати в повноекранному режимі"));
    cb_fullscreen_->setFont(font_of("Segoe UI", 11));
    // Fullscreen is passed false; close_on_launch below is passed true.
    cb_fullscreen_->setChecked(config_bool(config, "fullscreen", false));
    style_cb(cb_fullscreen_);
    opt_layout->addWidget(cb_fullscreen_);
    cb_close_ = new QCheckBox(QStringLiteral("Згортати лаунчер при запуску"));
    cb_close_->setFont(font_of("Segoe UI", 11));
    cb_close_->setChecked(config_bool(config, "close_on_launch", true));
    style_cb(cb_close_);
    opt_layout->addWidget(cb_close_);
    inner_layout->addWidget(opt_card);

    // JVM arguments.
    QFrame* jvm_card = create_card();
    QVBoxLayout* jvm_layout = card_layout(jvm_card, 10);
    jvm_layout->addWidget(card_title(QStringLiteral("💻  АРГУМЕНТИ JAVA")));
    jvm_input_ = new QLineEdit;
    jvm_input_->setPlaceholderText(QStringLiteral("-Dprop=val -Xms1G ..."));
    jvm_input_->setText(config_text(config, "jvm_args"));
    jvm_input_->setStyleSheet(QStringLiteral(
        "QLineEdit { background-color: rgba(0, 0, 0, 0.5); border: 1px solid rgba(245, 200, 66, "
        "0.3); border-radius: 6px; color: #fdf2cc; padding: 8px; font-size: 11px; }"));
    jvm_layout->addWidget(jvm_input_);
    inner_layout->addWidget(jvm_card);

    // Data folder.
    QFrame* file_card = create_card();
    QVBoxLayout* file_layout = card_layout(file_card, 10);
    file_layout->addWidget(card_title(QStringLiteral("📂  РОЗТАШУВАННЯ ФАЙЛІВ")));
    auto* path_box = new QHBoxLayout;
    path_lbl_ = new QLabel(QString::fromStdString(environment_.app_folder.string()));
    // Plain text, so a folder name is never read as markup; it wraps when the path is long.
    path_lbl_->setTextFormat(Qt::PlainText);
    path_lbl_->setWordWrap(true);
    path_lbl_->setFont(font_of("Segoe UI", 10));
    path_lbl_->setStyleSheet(QStringLiteral("color: #9e854a; border: none;"));
    open_btn_ = new QPushButton(QStringLiteral("ВІДКРИТИ ПАПКУ"));
    open_btn_->setFixedWidth(140);
    open_btn_->setCursor(Qt::PointingHandCursor);
    open_btn_->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: rgba(245, 200, 66, 0.1); color: #f5c842; border: 1px "
        "solid #f5c842; border-radius: 6px; padding: 6px; font-family: 'Courier New'; "
        "font-weight: bold; font-size: 11px; }"
        "QPushButton:hover { background-color: rgba(245, 200, 66, 0.2); }"));
    path_box->addWidget(path_lbl_);
    path_box->addWidget(open_btn_);
    file_layout->addLayout(path_box);
    inner_layout->addWidget(file_card);

    // Installed versions.
    QFrame* vm_card = create_card();
    QVBoxLayout* vm_layout = card_layout(vm_card, 10);
    vm_layout->addWidget(card_title(QStringLiteral("📦  МЕНЕДЖЕР ВЕРСІЙ")));
    auto* vm_info =
        new QLabel(QStringLiteral("Видаляйте непотрібні версії, щоб звільнити місце на диску."));
    vm_info->setFont(font_of("Segoe UI", 10));
    vm_info->setStyleSheet(QStringLiteral("color: #9e854a; border: none; margin-bottom: 5px;"));
    vm_layout->addWidget(vm_info);
    ver_list_layout_ = new QVBoxLayout;
    vm_layout->addLayout(ver_list_layout_);
    refresh_vm_btn_ = new QPushButton(QStringLiteral("ОНОВИТИ СПИСОК"));
    refresh_vm_btn_->setCursor(Qt::PointingHandCursor);
    refresh_vm_btn_->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: rgba(245, 200, 66, 0.05); color: #9e854a; border: 1px "
        "solid rgba(245, 200, 66, 0.2); border-radius: 6px; padding: 4px; font-weight: bold; "
        "font-size: 10px; }"
        "QPushButton:hover { background-color: rgba(245, 200, 66, 0.1); color: #f5c842; }"));
    // Right-aligned under the version rows rather than stretched across the card.
    vm_layout->addWidget(refresh_vm_btn_, 0, Qt::AlignRight);
    inner_layout->addWidget(vm_card);
    // Called once the versions layout and its button exist.
    refresh_versions();

    save_btn_ = new QPushButton(QStringLiteral("💾  ЗБЕРЕГТИ НАЛАШТУВАННЯ"));
    save_btn_->setCursor(Qt::PointingHandCursor);
    save_btn_->setStyleSheet(QStringLiteral(
        "QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #f5c842, "
        "stop:1 #c8960a); color: #1a0e00; border: none; border-bottom: 3px solid #8a5a00; "
        "border-radius: 10px; padding: 12px; font-family: 'Courier New'; font-weight: bold; "
        "font-size: 13px; }"
        "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #ffe566, "
        "stop:1 #f5c842); }"
        "QPushButton:pressed { border-bottom: 1px solid #8a5a00; margin-top: 2px; }"));
    inner_layout->addWidget(save_btn_);

    status_lbl_ = new QLabel;
    status_lbl_->setTextFormat(Qt::PlainText);
    status_lbl_->setFont(font_of("Segoe UI", 10));
    status_lbl_->setAlignment(Qt::AlignCenter);
    inner_layout->addWidget(status_lbl_);
    // Packs the cards at the top when the page is shorter than the view.
    inner_layout->addStretch();

    // Connected after every widget is built, so none of the set-up calls above triggers a slot.
    connect(slider_, &QSlider::valueChanged, this, &SettingsTab::on_ram_change);
    connect(open_btn_, &QPushButton::clicked, this, &SettingsTab::open_app_folder);
    connect(refresh_vm_btn_, &QPushButton::clicked, this, &SettingsTab::refresh_versions);
    connect(save_btn_, &QPushButton::clicked, this, &SettingsTab::save_settings);
}

QFrame* SettingsTab::create_card() {
    auto* card = new QFrame;
    card->setStyleSheet(
        QStringLiteral("QFrame { background-color: rgba(18, 14, 0, 0.95); border: 1px solid "
                       "rgba(245, 200, 66, 0.18); border-radius: 16px; }"));
    return card;
}

void SettingsTab::style_cb(QCheckBox* cb) {
    cb->setStyleSheet(QStringLiteral(
        "QCheckBox { color: #fdf2cc; border: none; }"
        "QCheckBox::indicator { width: 18px; height: 18px; border: 1px solid rgba(245, 200, 66, "
        "0.4); border-radius: 5px; background-color: rgba(0, 0, 0, 0.5); }"
        "QCheckBox::indicator:checked { background-color: #f5c842; border-color: #c8960a; }"));
}

// Example: 3000 gives 3000/512 ≈ 5.86, snapped to 3072, shown as "3.0 GB".
void SettingsTab::on_ram_change(int val) {
    const int snapped = snap_ram(val);
    {
        // Without the blocker, setValue would emit valueChanged again and re-enter this slot.
        const QSignalBlocker blocker(slider_);
        slider_->setValue(snapped);
    }
    ram_val_lbl_->setText(format_ram(snapped));
}

// Green for success, red for failure; the text is shown as plain text.
void SettingsTab::set_status(const QString& text, bool success) {
    status_lbl_->setText(text);
    status_lbl_->setStyleSheet(success ? QStringLiteral("color: #55f060; border: none;")
                                       : QStringLiteral("color: #f87171; border: none;"));
}

void SettingsTab::save_settings() {
    Config& config = *environment_.config;
    // If the slider was never moved, this is the stored value as loaded, not snapped.
    config.assign("ram", slider_->value());
    config.assign("fullscreen", cb_fullscreen_->isChecked());
    config.assign("close_on_launch", cb_close_->isChecked());
    // The Java arguments are trimmed at both ends before they are stored.
    config.assign("jvm_args", jvm_input_->text().trimmed().toStdString());
    // try_save returns a message only on failure; the assignments above have been made either way.
    if (const auto failure = config.try_save()) {
        set_status(
            QStringLiteral("❌ Налаштування не збережено: ") + QString::fromStdString(*failure),
            false);
        return;
    }
    set_status(QStringLiteral("✅ Налаштування збережено!"), true);
}

void SettingsTab::open_app_folder() {
    // A failure to open the folder is shown in the status line instead of leaving the slot as an
    // exception.
    try {
        environment_.open_folder(environment_.app_folder);
    } catch (const std::exception& error) {
        set_status(QStringLiteral("❌ Помилка: ") + QString::fromUtf8(error.what()), false);
    }
}

}  // namespace vardeen::ui
