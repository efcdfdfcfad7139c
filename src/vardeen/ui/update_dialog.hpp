#pragma once
// The update offer: the new version, its change notes, "update now" beside "later" (optional
// update) or "exit" (mandatory update). The update runs on a thread of its own; a failure comes
// back to the dialog, which can then be used again.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <QDialog>
#include <nlohmann/json.hpp>

#include "vardeen/self_update.hpp"

class QLabel;
class QPushButton;
class QTextEdit;

namespace vardeen::ui {

class CustomUpdateDialog : public QDialog {
    Q_OBJECT

  public:
    // Runs the update for an address on the update thread; `stop` asks it to give up.
    using Updater =
        std::function<SelfUpdateResult(const std::string& url, const std::atomic<bool>& stop)>;
    // Ends the process after the replacement has started (default: one second, then status 0
    // without any clean-up).
    using Ender = std::function<void()>;

    CustomUpdateDialog(nlohmann::ordered_json info, QWidget* parent = nullptr, Updater updater = {},
                       Ender ender = {});
    // Abandons a running download and waits for its thread.
    ~CustomUpdateDialog() override;

    bool update_started() const { return update_started_; }
    QPushButton* btn_upd() const { return btn_upd_; }
    QPushButton* btn_skip() const { return btn_skip_; }
    QPushButton* btn_exit() const { return btn_exit_; }
    QTextEdit* changelog_box() const { return changelog_; }
    QLabel* error_label() const { return error_label_; }
    QString title_text() const;

  Q_SIGNALS:
    // Sent by the update thread when the update did not happen (queued to the window thread).
    void update_failed(const QString& message);
    // The update failed after the dialog had already been closed with "later".
    void failed_after_close();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private Q_SLOTS:
    void start_update();
    void on_update_failed(const QString& message);

  private:
    void init_ui();
    void do_download(const std::string& url);

    nlohmann::ordered_json info_;
    bool update_started_ = false;
    Updater updater_;
    Ender ender_;
    QLabel* title_ = nullptr;
    QTextEdit* changelog_ = nullptr;
    QLabel* error_label_ = nullptr;
    QPushButton* btn_upd_ = nullptr;
    QPushButton* btn_skip_ = nullptr;
    QPushButton* btn_exit_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vardeen::ui
