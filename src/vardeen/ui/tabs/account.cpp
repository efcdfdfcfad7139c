/*
 * Holds the account page and its two helpers. The nickname check and the avatar-letter rule are
 * free functions, so the page and the avatar share them. AvatarWidget paints a ring with one
 * letter and repaints when told the nickname changed. AccountTab builds a profile card and an
 * editor card from the config. save_nickname is the only path from the editor back into the
 * config, the avatar, the name label and the main window's top bar.
 */
#include "vardeen/ui/tabs/account.hpp"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "vardeen/config.hpp"
#include "vardeen/ui/tab_factory.hpp"
#include "vardeen/ui/tabs/fonts.hpp"
#include "vardeen/ui/tabs/page_frame.hpp"

namespace vardeen::ui {
// Trimming first means blanks around a name don't count, so "  ab " is 2 code points and is
// refused. Counting UCS-4 code points rather than UTF-16 units means "ab" followed by one
// character outside the basic plane counts as 3 and passes.
bool is_valid_nickname(const QString& entered) {
    return entered.trimmed().toUcs4().size() >= 3;
}

QString avatar_letter(const QString& nickname) {
    if (nickname.isEmpty()) {
        return QStringLiteral("?");
    }
    // This takes the first code point, not the first UTF-16 unit, so a name starting with a
    // character outside the basic plane shows that whole character, not half a surrogate pair.
    const char32_t first = nickname.toUcs4().front();
    return QString::fromUcs4(&first, 1).toUpper();
}

AvatarWidget::AvatarWidget(QString nickname, QWidget* parent)
    : QWidget(parent), nickname_(std::move(nickname)) {
    // The size is fixed at 88 × 88 to fit the circle drawn at (2, 2) with diameter 84, leaving a 2
    // px margin for the ring's pen on every side.
    setFixedSize(88, 88);
}

void AvatarWidget::update_nickname(const QString& nickname) {
    nickname_ = nickname;
    // update() only schedules a repaint. paintEvent reads nickname_ again then, so the new letter
    // appears on the next paint.
    update();
}

void AvatarWidget::paintEvent(QPaintEvent* event) {
    static_cast<void>(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(QStringLiteral("#1a1200")));
    QColor ring(QStringLiteral("#f5c842"));
    // The ring is drawn at 35% opacity, while the letter below uses a full-strength pen.
    ring.setAlphaF(0.35F);
    painter.setPen(ring);
    painter.drawEllipse(2, 2, 84, 84);
    painter.setFont(font_of("Courier New", 28, true));
    painter.setPen(QColor(QStringLiteral("#ffe566")));
    painter.drawText(rect(), Qt::AlignCenter, avatar_letter(nickname_));
}

AccountTab::AccountTab(MainWindowAccess& main_window, TabEnvironment environment, QWidget* parent)
    : QWidget(parent), main_window_(main_window), environment_(std::move(environment)) {
    // The page column comes first. The avatar card is then added above the editor card, in that
    // order.
    inner_ = build_page_column(this, QStringLiteral("АКАУНТ ГРАВЦЯ"), PageColumn{540, 22});
    inner_->addWidget(build_avatar_card());
    inner_->addWidget(build_nickname_card());
}

QFrame* AccountTab::build_avatar_card() {
    QFrame* frame = card();
    auto* lay = new QVBoxLayout(frame);
    lay->setContentsMargins(24, 24, 24, 24);
    lay->setSpacing(10);
    lay->setAlignment(Qt::AlignCenter);

    // The nickname is read once, when the page is built. The avatar, name label and UUID show what
    // the config held then, and only save_nickname changes them later.
    const QString nickname = config_text(*environment_.config, "nickname");
    avatar_widget_ = new AvatarWidget(nickname);
    lay->addWidget(avatar_widget_, 0, Qt::AlignCenter);

    // An empty nickname shows a placeholder text rather than a blank label, while the avatar shows
    // "?" for the same case.
    name_display_ = new QLabel(nickname.isEmpty() ? QStringLiteral("Не встановлено") : nickname);
    name_display_->setFont(font_of("Courier New", 20, true));
    name_display_->setStyleSheet(QStringLiteral("color: #ffe566; border: none;"));
    lay->addWidget(name_display_, 0, Qt::AlignCenter);

    auto* mode_lbl = new QLabel(QStringLiteral("Віддалена авторизація"));
    mode_lbl->setFont(font_of("Segoe UI", 11));
    mode_lbl->setStyleSheet(QStringLiteral("color: #9e854a; border: none;"));
    lay->addWidget(mode_lbl, 0, Qt::AlignCenter);

    auto* uuid_lbl =
        new QLabel(QStringLiteral("UUID: ") + config_text(*environment_.config, "uuid"));
    uuid_lbl->setFont(font_of("Courier New", 10));
    uuid_lbl->setStyleSheet(QStringLiteral("color: #3a3020; border: none;"));
    lay->addWidget(uuid_lbl, 0, Qt::AlignCenter);
    return frame;
}

QFrame* AccountTab::build_nickname_card() {
    QFrame* frame = card();
    auto* lay = new QVBoxLayout(frame);
    lay->setContentsMargins(24, 24, 24, 24);
    lay->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Налаштування профілю"));
    title->setFont(font_of("Segoe UI", 14, true));
    title->setStyleSheet(QStringLiteral("color: #fcfcfc;"));
    lay->addWidget(title);

    nick_input_ = new QLineEdit;
    nick_input_->setPlaceholderText(QStringLiteral("Введіть нікнейм..."));
    // The field starts with the saved nickname, or stays empty so that its placeholder hint shows.
    const QString nickname = config_text(*environment_.config, "nickname");
    if (!nickname.isEmpty()) {
        nick_input_->setText(nickname);
    }
    nick_input_->setStyleSheet(input_ss());
    // Enter in the field and a click on the button both run save_nickname, so there is a single
    // saving path.
    connect(nick_input_, &QLineEdit::returnPressed, this, &AccountTab::save_nickname);
    lay->addWidget(nick_input_);

    auto* save_btn = new QPushButton(QStringLiteral("ЗБЕРЕГТИ НІКНЕЙМ"));
    save_btn->setCursor(Qt::PointingHandCursor);
    save_btn->setStyleSheet(gold_ss());
    connect(save_btn, &QPushButton::clicked, this, &AccountTab::save_nickname);
    lay->addWidget(save_btn);

    nick_status_ = new QLabel;
    nick_status_->setFont(font_of("Segoe UI", 11));
    nick_status_->setAlignment(Qt::AlignCenter);
    // The status label stays hidden until the first save attempt; set_nick_st shows it.
    nick_status_->hide();
    lay->addWidget(nick_status_);
    return frame;
}

QFrame* AccountTab::card() {
    // Each call makes a new parentless frame, which the layout it is added to adopts.
    auto* frame = new QFrame;
    frame->setStyleSheet(QStringLiteral(
        "QFrame { background-color: rgba(14, 10, 0, 0.88); border: none; border-radius: 14px; }"));
    return frame;
}

QString AccountTab::input_ss() {
    return QStringLiteral(
        "QLineEdit { background-color: rgba(14, 10, 0, 0.6); border: 1px solid rgba(245, 200, "
        "66, 0.3); border-radius: 6px; padding: 10px; color: #fdf2cc; font-family: 'Segoe UI'; "
        "font-size: 14px; }"
        "QLineEdit:focus { border: 1px solid #f5c842; background-color: rgba(20, 15, 0, 0.8); }");
}

QString AccountTab::gold_ss() {
    return QStringLiteral(
        "QPushButton { background-color: #f5c842; color: #1a1200; border: none; border-radius: "
        "6px; padding: 11px; font-family: 'Segoe UI'; font-weight: bold; font-size: 13px; }"
        "QPushButton:hover { background-color: #ffe566; }"
        "QPushButton:pressed { background-color: #d1a624; }"
        "QPushButton:disabled { background-color: #5a4a10; color: #888; }");
}

void AccountTab::save_nickname() {
    // The name is trimmed before both the check and the store, so a saved nickname never has
    // blanks at either end.
    const QString name = nick_input_->text().trimmed();
    if (!is_valid_nickname(name)) {
        set_nick_st(QStringLiteral("Мінімум 3 символи!"), QStringLiteral("#f87171"));
        return;
    }
    Config& config = *environment_.config;
    // The config in memory changes before the file save is tried. If the save fails, the new name
    // is still in use for this run.
    config.assign("nickname", name.toStdString());
    const auto failure = config.try_save();
    // The avatar, label and top bar follow the in-memory config whether or not the file was
    // written. Only the status text tells a failed save from a successful one.
    avatar_widget_->update_nickname(name);
    name_display_->setText(name);
    main_window_.update_top_bar_nick();
    if (failure) {
        set_nick_st(
            QStringLiteral("❌ Нікнейм не збережено у файл: ") + QString::fromStdString(*failure),
            QStringLiteral("#f87171"));
        return;
    }
    set_nick_st(QStringLiteral("Нікнейм збережено!"), QStringLiteral("#55f060"));
}

void AccountTab::set_nick_st(const QString& text, const QString& color) {
    nick_status_->setText(text);
    // The colour is spliced into a style sheet: "#f87171" gives "color:#f87171; border:none;".
    nick_status_->setStyleSheet(QStringLiteral("color:") + color +
                                QStringLiteral("; border:none;"));
    nick_status_->show();
}

}  // namespace vardeen::ui
