#pragma once
// The settings page: memory, game options, JVM arguments, the data folder and the installed
// versions manager.

#include <string>

#include <QFrame>
#include <QString>
#include <QWidget>

#include "vardeen/ui/tabs/tab_environment.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace vardeen::ui {

class MainWindowAccess;

inline constexpr int kRamMinimum = 1024;
inline constexpr int kRamMaximum = 16384;

// "512 MB" below 1024 megabytes, else gigabytes with one decimal and a point: "2.9 GB".
QString format_ram(int megabytes);
// The nearest multiple of 512, a tie going to the even multiple (1280 gives 1024).
int snap_ram(int megabytes);
// The confirmation text for removing `name`, which is escaped for rich text.
QString delete_version_text(const QString& name);

class SettingsTab : public QWidget {
    Q_OBJECT

  public:
    SettingsTab(MainWindowAccess& main_window, TabEnvironment environment,
                QWidget* parent = nullptr);

    void save_settings();
    void open_app_folder();
    // The installed versions manager.
    void refresh_versions();
    void delete_version(const QString& name);

    QSlider* slider() const { return slider_; }
    QLabel* ram_val_lbl() const { return ram_val_lbl_; }
    QCheckBox* cb_fullscreen() const { return cb_fullscreen_; }
    QCheckBox* cb_close() const { return cb_close_; }
    QLineEdit* jvm_input() const { return jvm_input_; }
    QLabel* path_lbl() const { return path_lbl_; }
    QVBoxLayout* ver_list_layout() const { return ver_list_layout_; }
    QPushButton* refresh_vm_btn() const { return refresh_vm_btn_; }
    QPushButton* save_btn() const { return save_btn_; }
    QLabel* status_lbl() const { return status_lbl_; }

  private:
    static QFrame* create_card();
    static void style_cb(QCheckBox* cb);
    void on_ram_change(int val);
    void set_status(const QString& text, bool success);
    QWidget* version_row(const QString& name);

    MainWindowAccess& main_window_;
    const TabEnvironment environment_;
    QSlider* slider_ = nullptr;
    QLabel* ram_val_lbl_ = nullptr;
    QCheckBox* cb_fullscreen_ = nullptr;
    QCheckBox* cb_close_ = nullptr;
    QLineEdit* jvm_input_ = nullptr;
    QLabel* path_lbl_ = nullptr;
    QPushButton* open_btn_ = nullptr;
    QVBoxLayout* ver_list_layout_ = nullptr;
    QPushButton* refresh_vm_btn_ = nullptr;
    QPushButton* save_btn_ = nullptr;
    QLabel* status_lbl_ = nullptr;
};

}  // namespace vardeen::ui
