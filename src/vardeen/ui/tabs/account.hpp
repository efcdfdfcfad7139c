#pragma once
// The account page: a small profile (avatar, nickname, mode, UUID) and the nickname editor.

#include <QFrame>
#include <QString>
#include <QWidget>

#include "vardeen/ui/tabs/tab_environment.hpp"

class QLabel;
class QLineEdit;
class QPaintEvent;
class QVBoxLayout;

namespace vardeen::ui {

class MainWindowAccess;

// Whether `entered` is an acceptable nickname: trimmed, at least 3 Unicode code points.
bool is_valid_nickname(const QString& entered);
// The letter the avatar shows: the first code point upper-cased (which may give two letters), or
// "?" for an empty nickname.
QString avatar_letter(const QString& nickname);

class AvatarWidget : public QWidget {
    Q_OBJECT

  public:
    explicit AvatarWidget(QString nickname, QWidget* parent = nullptr);

    void update_nickname(const QString& nickname);
    const QString& nickname() const { return nickname_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString nickname_;
};

class AccountTab : public QWidget {
    Q_OBJECT

  public:
    AccountTab(MainWindowAccess& main_window, TabEnvironment environment,
               QWidget* parent = nullptr);

    void save_nickname();

    AvatarWidget* avatar_widget() const { return avatar_widget_; }
    QLabel* name_display() const { return name_display_; }
    QLineEdit* nick_input() const { return nick_input_; }
    QLabel* nick_status() const { return nick_status_; }

  private:
    QFrame* build_avatar_card();
    QFrame* build_nickname_card();
    static QFrame* card();
    static QString input_ss();
    static QString gold_ss();
    void set_nick_st(const QString& text, const QString& color);

    MainWindowAccess& main_window_;
    const TabEnvironment environment_;
    QVBoxLayout* inner_ = nullptr;
    AvatarWidget* avatar_widget_ = nullptr;
    QLabel* name_display_ = nullptr;
    QLineEdit* nick_input_ = nullptr;
    QLabel* nick_status_ = nullptr;
};

}  // namespace vardeen::ui
