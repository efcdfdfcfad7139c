#include "vardeen/ui/tabs/home.hpp"

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>
#include <QVBoxLayout>

#include "vardeen/config.hpp"
#include "vardeen/launcher_core.hpp"
#include "vardeen/ui/paint_cache.hpp"
#include "vardeen/ui/tabs/fonts.hpp"
#include "vardeen/ui/tabs/version_fetcher.hpp"
#include "vardeen/ui/tabs/version_list.hpp"

namespace vardeen::ui {
namespace {

QLabel* centred_label(const QString& text, const QFont& font) {
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    // The backdrop moves below the page: copy the label's painting instead of shaping its text
    // (and pictograms) on every frame.
    cache_painting(label);
    return label;
}

// While it lives, gives a tooltip window that is shown the place `place` names for its size. It
// acts as the tip is shown, before the window system maps it: a tip that appeared under the
// pointer, even for a moment, would take the pointer from the widget it belongs to and hide.
class TipPlacing : public QObject {
  public:
    explicit TipPlacing(std::function<QPoint(QSize)> place) : place_(std::move(place)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TipPlacing() override { QCoreApplication::instance()->removeEventFilter(this); }
    TipPlacing(const TipPlacing&) = delete;
    TipPlacing& operator=(const TipPlacing&) = delete;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->windowType() == Qt::ToolTip) {
                widget->move(place_(widget->frameGeometry().size()));
            }
        }
        return false;
    }

  private:
    std::function<QPoint(QSize)> place_;
};

// An empty gap of `height` that shrinks to nothing when the page is short of room.
QSpacerItem* yielding_gap(int height) {
    return new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Preferred);
}

const QString kPlaceholder = QStringLiteral("Версії...");
const QString kInstalledMark = QStringLiteral(" (встановлено)");

// The selector in the window's look: a label too long for the fixed box ends in "…" instead of
// being cut, and the drop-down button shows a gold arrow (the style sheet leaves it empty).
class VersionBox : public QComboBox {
  protected:
    void paintEvent(QPaintEvent* event) override {
        static_cast<void>(event);
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, this);
        option.currentText =
            fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 4);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);

        const QRect button =
            style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
        const QPointF centre = QRectF(button).center();
        QPainterPath arrow;
        arrow.moveTo(centre + QPointF(-5, -2.5));
        arrow.lineTo(centre + QPointF(5, -2.5));
        arrow.lineTo(centre + QPointF(0, 3.5));
        arrow.closeSubpath();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(arrow, QColor(isEnabled() ? 0xffe566 : 0x9e854a));
    }
};

}  // namespace

HomeTab::HomeTab(MainWindowAccess& main_window, TabEnvironment environment, QWidget* parent)
    : QWidget(parent), main_window_(main_window), environment_(std::move(environment)) {
    launcher_core_ = environment_.make_launcher();

    auto* layout = new QVBoxLayout(this);
    // The 40 px above and below and the 60 px under the slogan give way in a window too low
    // for them, before any text or control is squeezed.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacerItem(yielding_gap(40));
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignCenter);

    auto* central_group = new QWidget;
    auto* central_layout = new QVBoxLayout(central_group);
    central_layout->setAlignment(Qt::AlignCenter);
    central_layout->setSpacing(8);
    central_layout->addWidget(centred_label(QStringLiteral("🌾"), font_of("Segoe UI Emoji", 72)));
    QLabel* logo_text = centred_label(QStringLiteral("TREMWICK"), font_of("Courier New", 42, true));
    logo_text->setStyleSheet(QStringLiteral("color: #ffe566; letter-spacing: 3px;"));
    central_layout->addWidget(logo_text);
    status_badge_ =
        centred_label(QStringLiteral("⌛ Завантаження..."), font_of("Segoe UI", 11, true));
    status_badge_->setTextFormat(Qt::RichText);
    status_badge_->setStyleSheet(badge_loading_style());
    central_layout->addWidget(status_badge_);
    QLabel* sub =
        centred_label(QStringLiteral("Виживай. Будуй. Досліджуй :)"), font_of("Segoe UI", 15));
    sub->setStyleSheet(QStringLiteral("color: #fdf2cc;"));
    central_layout->addWidget(sub);

    layout->addStretch(1);
    layout->addWidget(central_group);
    layout->addSpacerItem(yielding_gap(60));

    auto* bottom_h = new QHBoxLayout;
    bottom_h->setSpacing(15);
    version_combo_ = new VersionBox;
    version_combo_->setFixedSize(240, 48);
    version_combo_->setCursor(Qt::PointingHandCursor);
    version_combo_->setFont(font_of("Segoe UI", 11));
    version_combo_->setStyleSheet(QStringLiteral(
        "QComboBox { background-color: rgba(14, 10, 0, 0.92); color: #fdf2cc; border: 2px solid "
        "#ffe566; border-radius: 10px; padding-left: 15px; combobox-popup: 0; }"
        "QComboBox::drop-down { border: none; width: 30px; }"
        "QComboBox QAbstractItemView { background-color: #0e0a00; color: #fdf2cc; "
        "selection-background-color: #ffe566; selection-color: #000000; outline: none; "
        "border: 2px solid #ffe566; border-radius: 10px; padding: 4px; }"
        "QComboBoxPrivateContainer { background: transparent; border: none; }"));
    // The open list drops below the box and shows only its own rounded gold frame.
    QWidget* list_window = version_combo_->view()->window();
    list_window->setWindowFlag(Qt::FramelessWindowHint);
    list_window->setWindowFlag(Qt::NoDropShadowWindowHint);
    list_window->setAttribute(Qt::WA_TranslucentBackground);
    version_combo_->addItem(kPlaceholder);
    version_combo_->setEnabled(false);

    FetchOptions document_fetch{environment_.session, environment_.document_timeout};
    fetcher_ =
        std::make_unique<VersionFetcher>(environment_.api_base + "/versions.json", document_fetch);
    connect(fetcher_.get(), &VersionFetcher::finished, this,
            [this](const QStringList& versions) { populate_versions(versions); });
    fetcher_->start();

    launch_btn_ = new QPushButton(QStringLiteral("ГРАТИ"));
    cache_painting(launch_btn_);
    launch_btn_->setFixedSize(270, 54);
    launch_btn_->setCursor(Qt::PointingHandCursor);
    launch_btn_->setStyleSheet(QStringLiteral(
        "QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #1a9c3d, "
        "stop:1 #14722c); color: white; border: none; border-bottom: 4px solid #0f5822; "
        "border-radius: 12px; font-family: 'Courier New'; font-weight: bold; font-size: 21px; }"
        "QPushButton:hover:enabled { background: #1eb849; }"));
    connect(launch_btn_, &QPushButton::clicked, this, &HomeTab::start_launch);
    bottom_h->addStretch();
    bottom_h->addWidget(version_combo_);
    bottom_h->addWidget(launch_btn_);
    bottom_h->addStretch();
    layout->addLayout(bottom_h);

    status_lbl_ = centred_label(QString(), font_of("Segoe UI", 11));
    status_lbl_->setStyleSheet(QStringLiteral("color: #9e854a;"));
    // Failures carry server and transport texts: shown as plain text, wrapped within the page,
    // and never wider than it.
    status_lbl_->setTextFormat(Qt::PlainText);
    status_lbl_->setWordWrap(true);
    status_lbl_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_lbl_->setContentsMargins(20, 0, 20, 0);
    layout->addWidget(status_lbl_);
    pbar_ = new QProgressBar;
    pbar_->setFixedWidth(500);
    pbar_->setFixedHeight(5);
    pbar_->setTextVisible(false);
    pbar_->hide();
    pbar_->setStyleSheet(QStringLiteral(
        "QProgressBar { background-color: rgba(245, 200, 66, 0.1); border-radius: 2px; }"
        "QProgressBar::chunk { background-color: #55f060; }"));
    layout->addWidget(pbar_, 0, Qt::AlignCenter);

    const LaunchSignals& launch_signals = launcher_core_->signals;
    connect(&launch_signals, &LaunchSignals::status, this, &HomeTab::update_status);
    connect(&launch_signals, &LaunchSignals::progress, this, &HomeTab::update_progress);
    connect(&launch_signals, &LaunchSignals::finished, this, &HomeTab::on_launched);

    StatusFetcher::Settings status_settings{
        environment_.status_service + "/v2/status/java/" + environment_.community_server,
        FetchOptions{environment_.session, environment_.status_timeout},
        environment_.status_interval};
    status_fetcher_ = std::make_unique<StatusFetcher>(std::move(status_settings));
    connect(status_fetcher_.get(), &StatusFetcher::status_updated, this,
            &HomeTab::update_server_status);
    status_fetcher_->start();
    online_players_list_.clear();
    status_badge_->setCursor(Qt::PointingHandCursor);
    status_badge_->setToolTip(QStringLiteral("Натисніть, щоб побачити гравців"));
    status_badge_->installEventFilter(this);

    layout->addStretch(2);
    layout->addSpacerItem(yielding_gap(40));

    if (auto* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &HomeTab::stop_workers);
    }
}

HomeTab::~HomeTab() {
    stop_workers();
    launcher_core_.reset();
    fetcher_.reset();
    status_fetcher_.reset();
}

void HomeTab::stop_workers() {
    fetcher_->stop();
    status_fetcher_->stop();
}

void HomeTab::populate_versions() {
    refill(last_v_list_.value_or(QStringList{QStringLiteral("1.21.1-fabric")}));
}

void HomeTab::populate_versions(const QStringList& v_list) {
    last_v_list_ = v_list;
    refill(v_list);
}

void HomeTab::refill(const QStringList& ids) {
    std::set<std::string> installed;
    try {
        if (const auto names = installed_versions(environment_.versions_folder())) {
            installed.insert(names->begin(), names->end());
        }
    } catch (const std::exception&) {
        // An unreadable versions folder marks nothing as installed.
    }
    const QVariant selected = version_combo_->currentData();
    version_combo_->clear();
    for (const QString& id : ids) {
        const bool is_installed = installed.contains(id.toStdString());
        version_combo_->addItem(is_installed ? id + kInstalledMark : id, id);
    }
    QString restore = selected.toString();
    if (selected.typeId() != QMetaType::QString || restore.isEmpty()) {
        restore = config_text(*environment_.config, "last_version");
    }
    if (!restore.isEmpty()) {
        const int index = version_combo_->findData(restore);
        if (index >= 0) {
            version_combo_->setCurrentIndex(index);
        }
    }
    version_combo_->setEnabled(true);
}

void HomeTab::start_launch() {
    Config& config = *environment_.config;
    if (config_text(config, "nickname").isEmpty()) {
        status_lbl_->setText(QStringLiteral("❌ Спочатку встановіть нікнейм у вкладці Акаунт!"));
        return;
    }
    const QVariant data = version_combo_->currentData();
    const QString id = data.toString();
    if (!data.isValid() || id.isEmpty() || version_combo_->currentText() == kPlaceholder) {
        return;
    }
    config.assign("last_version", id.toStdString());
    config.save();
    launch_btn_->setEnabled(false);
    version_combo_->setEnabled(false);
    pbar_->setValue(0);
    pbar_->show();
    launcher_core_->launch(id.toStdString());
}

void HomeTab::update_status(const QString& text) {
    if (text == QStringLiteral("PLAY")) {
        launch_btn_->setEnabled(true);
        version_combo_->setEnabled(true);
        pbar_->hide();
        status_lbl_->setText(QString());
        return;
    }
    status_lbl_->setText(text);
}

void HomeTab::update_progress(int p) {
    pbar_->setValue(p);
}

void HomeTab::on_launched(bool success, const QString& msg) {
    pbar_->hide();
    if (success) {
        status_lbl_->setText(QStringLiteral("Гра запущена!"));
        status_lbl_->setStyleSheet(QStringLiteral("color: #55f060;"));
        return;
    }
    launch_btn_->setEnabled(true);
    version_combo_->setEnabled(true);
    status_lbl_->setText(QStringLiteral("❌ ") + msg);
    status_lbl_->setStyleSheet(QStringLiteral("color: #f87171;"));
}

void HomeTab::update_server_status(const ServerStatus& data) {
    online_players_list_ = data.list.value_or(QStringList{});
    status_badge_->setText(badge_text(data));
    status_badge_->setStyleSheet(badge_style(data));
}

QMenu* HomeTab::build_player_menu() {
    if (online_players_list_.isEmpty()) {
        return nullptr;
    }
    auto* menu = new QMenu(this);
    menu->setStyleSheet(QStringLiteral(
        "QMenu { background-color: #120e00; color: #fdf2cc; border: 1px solid #ffe566; "
        "border-radius: 8px; padding: 5px; }"
        "QMenu::item { padding: 5px 20px; border-radius: 4px; }"
        "QMenu::item:selected { background-color: #ffe566; color: #000000; }"));
    menu->addAction(QStringLiteral("👨‍💻 Гравці онлайн:"))->setEnabled(false);
    for (const QString& name : online_players_list_) {
        // A "&" would be taken for a shortcut mark.
        menu->addAction(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
    }
    return menu;
}

void HomeTab::show_player_list() {
    QMenu* menu = build_player_menu();
    if (menu == nullptr) {
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->exec(QCursor::pos());
}

bool HomeTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == status_badge_ && event->type() == QEvent::MouseButtonPress) {
        show_player_list();
        return true;
    }
    if (watched == status_badge_ && event->type() == QEvent::ToolTip) {
        show_badge_tip();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Beside the badge rather than under the pointer, where it would hide the slogan, and within the
// screen wherever the window is. Left to itself, the toolkit turns a tip that would leave the
// screen back over the badge and the pointer, where it hides again at once.
void HomeTab::show_badge_tip() {
    const QString text = status_badge_->toolTip();
    // A tip shown for another widget would only take the new text where it is.
    if (QToolTip::isVisible() && QToolTip::text() != text) {
        QToolTip::hideText();
    }
    const QRect badge(status_badge_->mapToGlobal(QPoint(0, 0)), status_badge_->size());
    const QScreen* screen = QGuiApplication::screenAt(badge.center());
    if (screen == nullptr) {
        screen = status_badge_->screen();
    }
    const QRect room = screen->availableGeometry();
    const TipPlacing placing([&](QSize tip) { return badge_tip_place(badge, tip, room); });
    // The toolkit puts a tip about 16 px below the point it is given: this one on the badge's
    // right, where the placing above leaves it when there is room.
    QToolTip::showText(QPoint(badge.right() + 7, badge.top() - 16), text, status_badge_);
}

}  // namespace vardeen::ui
