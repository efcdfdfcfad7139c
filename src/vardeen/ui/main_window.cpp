#include "vardeen/ui/main_window.hpp"

#include <string>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "vardeen/config.hpp"
#include "vardeen/constants.hpp"
#include "vardeen/deployment.hpp"
#include "vardeen/ui/paint_cache.hpp"
#include "vardeen/ui/particles.hpp"
#include "vardeen/ui/sidebar.hpp"
#include "vardeen/ui/startup_worker.hpp"
#include "vardeen/ui/title_bar.hpp"
#include "vardeen/ui/update_dialog.hpp"

namespace vardeen::ui {

namespace {

const char* const kPageIds[] = {"home", "news", "mods", "shaders", "account", "settings"};

QFont bold_font(const char* family, int points) {
    QFont font(family, points);
    font.setBold(true);
    return font;
}

}  // namespace

void show_critical(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

MainWindow::MainWindow(TabFactory& tabs, ShellHooks hooks) : hooks_(std::move(hooks)) {
    if (!hooks_.make_startup_worker) {
        hooks_.make_startup_worker = [] { return std::make_unique<StartupWorker>(); };
    }
    if (!hooks_.exit_process) {
        hooks_.exit_process = [this](int status) {
            hide();
            QCoreApplication::exit(status);
        };
    }
    if (!hooks_.critical) {
        hooks_.critical = show_critical;
    }
    if (!hooks_.make_update_dialog) {
        hooks_.make_update_dialog = [](const nlohmann::ordered_json& policy, QWidget* parent) {
            return new CustomUpdateDialog(policy, parent);
        };
    }
    if (!hooks_.run_dialog) {
        hooks_.run_dialog = [](CustomUpdateDialog& dialog) { dialog.exec(); };
    }

    // The check's requests run while the window is built; its answer is queued, so it is taken
    // only once the window stands.
    startup_worker_ = hooks_.make_startup_worker();
    connect(startup_worker_.get(), &StartupWorker::finished, this, &MainWindow::on_startup_verified,
            Qt::QueuedConnection);
    startup_worker_->start();
    init_ui(tabs);
    ui_layer_->hide();
}

MainWindow::~MainWindow() {
    // The pages and the update dialog go first (they stop their own workers); the check is
    // waited for by its destructor.
    delete takeCentralWidget();
    delete update_dialog_;
    startup_worker_.reset();
}

void MainWindow::init_ui(TabFactory& tabs) {
    setWindowFlags(Qt::FramelessWindowHint);
    // Drawn by the title bar; the system shows it in the task bar and the window list.
    setWindowTitle(CustomTitleBar::title());
    resize(1100, 660);
    setMinimumSize(900, 560);

    central_ = new QWidget;
    setCentralWidget(central_);

    bg_layer_ = new StyledBackground(central_);
    bg_layer_->setStyleSheet(
        "QWidget { background-color: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
        "stop:0 #100d01, stop:0.5 #0a0800, stop:1 #060810); }");
    leaf_layer_ = new ParticleWidget(central_);
    grid_layer_ = new GridWidget(central_);
    glow_layer_ = new GlowCircles(central_);
    ui_layer_ = new QWidget(central_);

    size_grip_ = new QSizeGrip(this);
    size_grip_->setFixedSize(16, 16);
    size_grip_->setStyleSheet(
        "QSizeGrip { image: none; background-color: transparent; } "
        "QWidget { background: qlineargradient(spread:pad, x1:1, y1:1, x2:0, y2:0, "
        "stop:0.4 #6a5030, stop:0.5 transparent); }");

    auto* ui_layout = new QVBoxLayout(ui_layer_);
    ui_layout->setContentsMargins(0, 0, 0, 0);
    ui_layout->setSpacing(0);

    title_bar_ = new CustomTitleBar;
    connect(title_bar_, &CustomTitleBar::close_signal, this, &QWidget::close);
    connect(title_bar_, &CustomTitleBar::min_signal, this, &QWidget::showMinimized);
    connect(title_bar_, &CustomTitleBar::max_signal, this, &MainWindow::toggle_maximized);
    ui_layout->addWidget(title_bar_);

    auto* body = new QWidget;
    auto* body_layout = new QHBoxLayout(body);
    body_layout->setContentsMargins(0, 0, 0, 0);
    body_layout->setSpacing(0);

    sidebar_ = new Sidebar(VERSION);
    connect(sidebar_, &Sidebar::nav_signal, this, &MainWindow::switch_tab);
    body_layout->addWidget(sidebar_);

    auto* right = new QWidget;
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->setSpacing(0);

    auto* top_bar = new QWidget;
    top_bar->setFixedHeight(42);
    top_bar->setStyleSheet(
        "QWidget { background-color: rgba(5,3,0,0.88); "
        "border-bottom: 1px solid rgba(245,200,66,0.09); }");
    auto* top_layout = new QHBoxLayout(top_bar);
    top_layout->setContentsMargins(18, 0, 18, 0);
    lbl_nick_ = new QLabel;
    lbl_nick_->setFont(bold_font("Segoe UI", 12));
    lbl_nick_->setStyleSheet("color: #9e854a; border: none; background: transparent;");
    cache_painting(lbl_nick_);
    update_top_bar_nick();
    top_layout->addWidget(lbl_nick_);
    top_layout->addStretch();
    auto* lbl_srv =
        new QLabel(hooks_.server_label.value_or(QString::fromStdString(deployment().server_label)));
    lbl_srv->setFont(bold_font("Courier New", 11));
    lbl_srv->setStyleSheet("color: #ffe566; border: none; background: transparent;");
    cache_painting(lbl_srv);
    top_layout->addWidget(lbl_srv);
    right_layout->addWidget(top_bar);

    tabs_stack_ = new QStackedWidget;
    tabs_stack_->setStyleSheet("background: transparent;");
    QWidget* pages[std::size(kPageIds)] = {};
    for (std::size_t i = 0; i < std::size(kPageIds); ++i) {
        pages[i] = tabs.create(kPageIds[i], *this);
        if (i == 0) {
            tab_home_ = pages[i];
        }
    }
    for (std::size_t i = 0; i < std::size(kPageIds); ++i) {
        tab_indices_.insert(kPageIds[i], tabs_stack_->addWidget(pages[i]));
    }
    right_layout->addWidget(tabs_stack_);
    body_layout->addWidget(right);
    ui_layout->addWidget(body);

    sidebar_->set_active("home");
    // The leaves repaint spots all over the interface many times a second.
    skip_empty_backgrounds(ui_layer_);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    const QRect area = central_->rect();
    for (QWidget* layer :
         {bg_layer_, static_cast<QWidget*>(leaf_layer_), static_cast<QWidget*>(grid_layer_),
          static_cast<QWidget*>(glow_layer_), ui_layer_}) {
        layer->setGeometry(area);
    }
    size_grip_->setGeometry(width() - 20, height() - 20, 20, 20);
    size_grip_->raise();
}

void MainWindow::on_startup_verified(bool success, const QString& message,
                                     const nlohmann::ordered_json& data) {
    if (!success) {
        hooks_.critical(this, QString::fromUtf8("Критична помилка"),
                        QString::fromUtf8("Неможливо запустити лаунчер:\n") + message);
        hooks_.exit_process(0);
        return;
    }
    const auto config = data.is_object() && data.contains("config") && data["config"].is_object()
                            ? data["config"]
                            : nlohmann::ordered_json::object();
    if (has_set(config, "show_update") && has_set(config, "downloadUrl")) {
        update_dialog_ = hooks_.make_update_dialog(config, this);
        // An update that fails after its dialog was closed brings the interface back, unless
        // the update is mandatory: the launcher does not run without it.
        const bool mandatory = has_set(config, "mandatory");
        connect(update_dialog_, &CustomUpdateDialog::failed_after_close, this, [this, mandatory] {
            if (mandatory) {
                hooks_.exit_process(0);
            } else {
                reveal();
            }
        });
        hooks_.run_dialog(*update_dialog_);
        if (has_set(config, "mandatory") && !update_dialog_->update_started()) {
            hooks_.exit_process(0);
            return;
        }
        if (update_dialog_->update_started()) {
            return;
        }
    }
    reveal();
}

void MainWindow::reveal() {
    ui_layer_->show();
    update_top_bar_nick();
    // The window itself holds the keyboard until the player picks a control (a click, or Tab):
    // otherwise its activation hands the focus to the first control in the chain, unmarked, and
    // a Space or Enter would press it.
    if (focusWidget() == nullptr) {
        setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::toggle_maximized() {
    if (isMaximized()) {
        showNormal();
    } else {
        showMaximized();
    }
}

void MainWindow::update_top_bar_nick() {
    const Config& config = hooks_.config != nullptr ? *hooks_.config : config_manager();
    const auto nick = config.get("nickname", "");
    const std::string text = nick.is_string() ? nick.get<std::string>() : std::string();
    lbl_nick_->setText(text.empty() ? QString::fromUtf8("👤  Встанови нікнейм")
                                    : QString::fromUtf8("👤  ") + QString::fromStdString(text));
}

VersionListOwner* MainWindow::tab_home() {
    return dynamic_cast<VersionListOwner*>(tab_home_);
}

void MainWindow::switch_tab(const QString& tab_id) {
    const auto found = tab_indices_.find(tab_id);
    if (found != tab_indices_.end()) {
        // A focus on the page that goes returns to the window, rather than passing to the first
        // control of the page that comes.
        if (found.value() != tabs_stack_->currentIndex() && focusWidget() != nullptr &&
            tabs_stack_->currentWidget()->isAncestorOf(focusWidget())) {
            setFocus(Qt::OtherFocusReason);
        }
        tabs_stack_->setCurrentIndex(found.value());
        // A page switched by code (not by a click in the sidebar) moves the highlight too.
        if (sidebar_->active_id() != tab_id) {
            sidebar_->highlight(tab_id);
        }
    }
}

}  // namespace vardeen::ui
