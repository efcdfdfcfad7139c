// The settings page's installed versions manager: the list of version folders and their removal.

#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QPushButton>
#include <QVBoxLayout>

#include "vardeen/ui/tab_factory.hpp"
#include "vardeen/ui/tabs/fitting_labels.hpp"
#include "vardeen/ui/tabs/fonts.hpp"
#include "vardeen/ui/tabs/settings.hpp"
#include "vardeen/ui/tabs/version_list.hpp"

namespace vardeen::ui {
namespace {

// The system's own words for a file-system failure, with the entry it concerns.
QString failure_text(const std::exception& error) {
    if (const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        QString text = QString::fromStdString(fs_error->code().message());
        if (!fs_error->path1().empty()) {
            text += QStringLiteral(": ") + QString::fromStdString(fs_error->path1().string());
        }
        return text;
    }
    return QString::fromUtf8(error.what());
}

}  // namespace

QString delete_version_text(const QString& name) {
    return QStringLiteral("Ви впевнені, що хочете видалити версію <br><b style='color:#ffe566'>") +
           name.toHtmlEscaped() + QStringLiteral("</b>?<br><br>Ця дія звільнить місце на диску.");
}

QWidget* SettingsTab::version_row(const QString& name) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(5, 5, 5, 5);
    auto* label = new QLabel(QStringLiteral("⚔  ") + name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font_of("Segoe UI", 10));
    label->setStyleSheet(QStringLiteral("color: #fdf2cc; border: none;"));
    layout->addWidget(label);
    layout->addStretch();
    auto* remove = new QPushButton(QStringLiteral("ВИДАЛИТИ"));
    remove->setFixedWidth(80);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: rgba(248, 113, 113, 0.1); color: #f87171; border: 1px "
        "solid rgba(248, 113, 113, 0.3); border-radius: 4px; font-size: 9px; font-weight: bold; "
        "padding: 3px; }"
        "QPushButton:hover { background-color: rgba(248, 113, 113, 0.2); }"));
    connect(remove, &QPushButton::clicked, this, [this, name] { delete_version(name); });
    layout->addWidget(remove);
    return row;
}

void SettingsTab::refresh_versions() {
    // Rows are destroyed later: the delete button whose click led here is still on the stack.
    while (ver_list_layout_->count() > 0) {
        QLayoutItem* item = ver_list_layout_->takeAt(ver_list_layout_->count() - 1);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    std::optional<std::vector<std::string>> names;
    QString problem;
    try {
        names = installed_versions(environment_.versions_folder());
    } catch (const std::exception& error) {
        problem = QStringLiteral("❌ Не вдалося прочитати папку версій: ") + failure_text(error);
    }
    QString empty_text;
    if (!problem.isEmpty()) {
        empty_text = problem;
    } else if (!names) {
        empty_text = QStringLiteral("Папка версій порожня");
    } else if (names->empty()) {
        empty_text = QStringLiteral("Немає встановлених версій");
    }
    if (!empty_text.isEmpty()) {
        // A failure names a path, which may be longer than the card: it wraps inside.
        auto* label = new WrapLabel(empty_text);
        // The card's frame rule reaches the label: its own rule gives it the window's hint
        // colour (or the failure colour) and no border, so it reads on the dark card.
        label->setStyleSheet(problem.isEmpty() ? QStringLiteral("color: #9e854a; border: none;")
                                               : QStringLiteral("color: #f87171; border: none;"));
        ver_list_layout_->addWidget(label);
        return;
    }
    for (const auto& name : *names) {
        ver_list_layout_->addWidget(version_row(QString::fromStdString(name)));
    }
}

void SettingsTab::delete_version(const QString& name) {
    if (!environment_.confirm(this, QStringLiteral("Видалення версії"),
                              delete_version_text(name))) {
        return;
    }
    try {
        const std::string id = name.toStdString();
        if (!is_plain_version_id(id)) {
            throw std::invalid_argument("не назва папки версії: " + id);
        }
        environment_.remove_version(environment_.versions_folder() / id);
        refresh_versions();
        if (VersionListOwner* home = main_window_.tab_home()) {
            home->populate_versions();
        }
        set_status(QStringLiteral("✅ Версію ") + name + QStringLiteral(" видалено"), true);
    } catch (const std::exception& error) {
        set_status(QStringLiteral("❌ Помилка видалення: ") + failure_text(error), false);
    }
}

}  // namespace vardeen::ui
