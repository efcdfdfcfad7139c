/*
 * Shows an offered launcher update from a JSON info object and runs the download on a std::thread.
 * start_update refuses re-entry, joins any previous finished thread and starts do_download, which
 * calls updater_ with the shared stop_ flag. A replacing result calls ender_. Otherwise
 * update_failed is emitted, reaches the GUI thread through a queued connection, and
 * on_update_failed re-enables the button and shows the message. The destructor sets stop_ and
 * joins, so the worker never outlives the dialog.
 */
#include "vardeen/ui/update_dialog.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "vardeen/ui/scroll_bar_look.hpp"
#include "vardeen/ui/startup_worker.hpp"

namespace vardeen::ui {

namespace {

// Builds the launcher's update options for `url` and hands them the dialog's stop flag before
// downloading.
SelfUpdateResult default_updater(const std::string& url, const std::atomic<bool>& stop) {
    SelfUpdateOptions options = launcher_update_options(url);
    options.stop = &stop;
    return download_and_replace(options);
}

// Waits one second and flushes every C stream. It then ends the process with std::_Exit(0), which
// skips destructors and atexit handlers.
void default_ender() {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::fflush(nullptr);
    std::_Exit(0);
}

// The second button's own look, an outline in `colour`; with the focus, the outline turns to the
// gold of the window's focused fields.
QString outlined_style(const char* colour) {
    return QStringLiteral(
               "QPushButton { background-color: transparent; color: %1; "
               "border: 1px solid %1; } QPushButton:focus { border-color: #f5c842; }")
        .arg(QLatin1String(colour));
}

}  // namespace

// An empty Updater or Ender falls back to the default above, so passing nothing gives the real
// download and the real exit.
CustomUpdateDialog::CustomUpdateDialog(nlohmann::ordered_json info, QWidget* parent,
                                       Updater updater, Ender ender)
    : QDialog(parent),
      info_(std::move(info)),
      updater_(updater ? std::move(updater) : Updater(&default_updater)),
      ender_(ender ? std::move(ender) : Ender(&default_ender)) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(400, 300);
    // update_failed is emitted from the worker thread. The queued connection makes
    // on_update_failed run in the dialog's thread, where touching widgets is allowed.
    connect(this, &CustomUpdateDialog::update_failed, this, &CustomUpdateDialog::on_update_failed,
            Qt::QueuedConnection);
    init_ui();
}

CustomUpdateDialog::~CustomUpdateDialog() {
    // stop_ is raised before the join so the running updater can see it, and do_download then
    // skips its emit.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

void CustomUpdateDialog::init_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(15);
    setStyleSheet(
        "QDialog { background-color: #0a0800; border: 1px solid #f5c842; border-radius: 10px; }"
        " QLabel { color: #fdf2cc; border: none; background: transparent; }"
        " QPushButton { background-color: #f5c842; color: #1a0e00; border-radius: 5px; "
        "padding: 10px; font-weight: bold; }"
        " QPushButton:hover { background-color: #ffe566; }"
        // The keyboard's place: a light frame on the gold button, in room taken from its padding.
        " QPushButton#update_now:focus { border: 2px solid #fdf2cc; padding: 8px; }"
        " QTextEdit { background-color: rgba(0,0,0,0.3); color: #9e854a; "
        "border: 1px solid rgba(245,200,66,0.2); border-radius: 5px; }" +
        // The notes' scroll bar: the window's, ending as it starts, with no resize corner near.
        scroll_bar_style(4));

    // A missing "version" key leaves the title ending in a bare "v".
    const auto version = info_.find("version");
    title_ = new QLabel(QString::fromUtf8("Доступне оновлення v") +
                        QString::fromStdString(version != info_.end() ? json_text(*version) : ""));
    // The version and the failure text come from the network: plain text, never markup.
    title_->setTextFormat(Qt::PlainText);
    QFont title_font("Segoe UI", 14);
    title_font.setBold(true);
    title_->setFont(title_font);
    title_->setAlignment(Qt::AlignCenter);
    layout->addWidget(title_);

    changelog_ = new QTextEdit;
    changelog_->setReadOnly(true);
    const auto notes = info_.find("changelog");
    changelog_->setPlainText(notes != info_.end() ? QString::fromStdString(json_text(*notes))
                                                  : QString::fromUtf8("— Немає опису"));
    layout->addWidget(changelog_);

    // Hidden until an update attempt fails.
    error_label_ = new QLabel;
    error_label_->setTextFormat(Qt::PlainText);
    error_label_->setWordWrap(true);
    error_label_->setStyleSheet("color: #ff5555;");
    error_label_->hide();
    layout->addWidget(error_label_);

    auto* buttons = new QHBoxLayout;
    btn_upd_ = new QPushButton(QString::fromUtf8("ОНОВИТИ ЗАРАЗ"));
    btn_upd_->setObjectName("update_now");
    connect(btn_upd_, &QPushButton::clicked, this, &CustomUpdateDialog::start_update);
    buttons->addWidget(btn_upd_);
    // The "mandatory" check picks the second button. One variant quits the whole application; the
    // other only closes the dialog. Exactly one of the two is created.
    if (has_set(info_, "mandatory")) {
        btn_exit_ = new QPushButton(QString::fromUtf8("ВИХІД"));
        btn_exit_->setStyleSheet(outlined_style("#ff5555"));
        connect(btn_exit_, &QPushButton::clicked, this, [] { QApplication::quit(); });
        buttons->addWidget(btn_exit_);
    } else {
        btn_skip_ = new QPushButton(QString::fromUtf8("ПІЗНІШЕ"));
        btn_skip_->setStyleSheet(outlined_style("#9e854a"));
        connect(btn_skip_, &QPushButton::clicked, this, &QDialog::close);
        buttons->addWidget(btn_skip_);
    }
    layout->addLayout(buttons);
}

QString CustomUpdateDialog::title_text() const {
    return title_->text();
}

void CustomUpdateDialog::keyPressEvent(QKeyEvent* event) {
    // Escape is swallowed, so the dialog cannot be dismissed from the keyboard. QDialog's default
    // would reject it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CustomUpdateDialog::start_update() {
    // A second click, or a queued click, while an attempt is running does nothing.
    if (update_started_) {
        return;
    }
    // A disabled button passes its focus on to the next one, "later", where the Space or Enter
    // that follows would act: the dialog takes it instead.
    if (focusWidget() == btn_upd_) {
        setFocus(Qt::OtherFocusReason);
    }
    btn_upd_->setEnabled(false);
    btn_upd_->setText(QString::fromUtf8("ЗАВАНТАЖЕННЯ..."));
    error_label_->hide();
    update_started_ = true;
    // A previous, failed attempt has ended (its failure is what re-enabled the button).
    if (thread_.joinable()) {
        // Assigning to a std::thread that is still joinable calls std::terminate, so this join
        // must come before the new thread is stored.
        thread_.join();
    }
    const auto address = info_.find("downloadUrl");
    const std::string url =
        address != info_.end() && is_set(*address) ? json_text(*address) : std::string();
    // stop_ is set only by the destructor; it is cleared for each new attempt.
    stop_ = false;
    // The thread captures `this`, which stays valid because the destructor joins it.
    thread_ = std::thread([this, url] { do_download(url); });
}

void CustomUpdateDialog::do_download(const std::string& url) {
    const SelfUpdateResult result = updater_(url, stop_);
    // ender_ runs on the worker thread. The default one never returns.
    if (result.replacing) {
        ender_();
        return;
    }
    // A stopped attempt reports nothing, so no signal is queued for a dialog being destroyed.
    if (!stop_) {
        Q_EMIT update_failed(QString::fromStdString(result.error));
    }
}

void CustomUpdateDialog::on_update_failed(const QString& message) {
    update_started_ = false;
    btn_upd_->setEnabled(true);
    btn_upd_->setText(QString::fromUtf8("ОНОВИТИ ЗАРАЗ"));
    error_label_->setText(QString::fromUtf8("Не вдалося оновити: ") + message);
    error_label_->show();
    // The later button stays enabled during a download. A failure after the dialog has closed is
    // still reported through failed_after_close.
    if (!isVisible()) {
        Q_EMIT failed_after_close();
    }
}

}  // namespace vardeen::ui
