#include "vardeen/ui/tabs/file_manager.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "vardeen/downloader.hpp"
#include "vardeen/ui/tabs/fonts.hpp"
#include "vardeen/ui/tabs/list_look.hpp"

namespace vardeen::ui {
namespace {

namespace fs = std::filesystem;

const QString kOffered = QStringLiteral("⬇️ Завантажити");
const QString kPresent = QStringLiteral("Вже завантажено");
const QString kFailed = QStringLiteral("Помилка");
constexpr int kIconSide = 36;

bool anything_at(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Removes what is at `path` as a file: a folder stays, a link goes itself. Failures are ignored.
void remove_as_file(const fs::path& path) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (!error && fs::exists(status) && !fs::is_directory(status)) {
        fs::remove(path, error);
    }
}

// Releases a worker once its thread has ended: deleted from the event loop, never while running.
template <typename Worker>
void release(std::vector<std::unique_ptr<Worker>>& held, Worker* worker) {
    const auto found = std::find_if(held.begin(), held.end(),
                                    [worker](const auto& owned) { return owned.get() == worker; });
    if (found != held.end()) {
        found->release()->deleteLater();
        held.erase(found);
    }
}

}  // namespace

QString FileManagerTab::ghost_style() {
    return QStringLiteral(
        "QPushButton { background-color: rgba(245,200,66,0.08); color: #9e854a; "
        "border: 1px solid rgba(245,200,66,0.18); border-radius: 5px; padding: 6px 12px; "
        "font-family: 'Segoe UI'; font-weight: bold; }"
        "QPushButton:hover { background-color: rgba(245,200,66,0.16); color: #ffe566; }");
}

QString FileManagerTab::present_style() {
    return ghost_style().replace(QStringLiteral("color: #9e854a;"),
                                 QStringLiteral("color: #55f060;"));
}

QPushButton* FileManagerTab::_ghost_btn(const QString& text) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(ghost_style());
    return button;
}

QPushButton* FileManagerTab::_btn_del(const QString& text) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: rgba(248,113,113,0.1); color: #f87171; "
        "border: 1px solid rgba(248,113,113,0.24); border-radius: 5px; padding: 6px 12px; "
        "font-family: 'Segoe UI'; font-weight: bold; }"
        "QPushButton:hover { background-color: rgba(248,113,113,0.2); }"));
    return button;
}

FileManagerTab::FileManagerTab(QString title, fs::path save_dir, QString base_url, QString mode,
                               const TabEnvironment& environment, QWidget* parent)
    : QWidget(parent),
      title_text_(std::move(title)),
      save_dir_(std::move(save_dir)),
      base_url_(std::move(base_url)),
      mode_(std::move(mode)),
      environment_(environment) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(14);

    auto* header = new QLabel(title_text_);
    header->setFont(font_of("Courier New", 12, true));
    header->setStyleSheet(QStringLiteral("color: #ffe566; padding-bottom: 6px;"));
    layout->addWidget(header);

    auto* btn_box = new QHBoxLayout;
    refresh_btn_ = _ghost_btn(QStringLiteral("🔄 Оновити"));
    connect(refresh_btn_, &QPushButton::clicked, this, &FileManagerTab::refresh_list);
    folder_btn_ = _ghost_btn(QStringLiteral("📂 Відкрити папку"));
    connect(folder_btn_, &QPushButton::clicked, this, &FileManagerTab::open_folder);
    btn_box->addWidget(refresh_btn_);
    btn_box->addWidget(folder_btn_);
    btn_box->addStretch();
    layout->addLayout(btn_box);

    content_layout_ = make_scrolling_list(scroll_area_, content_widget_, 10);
    layout->addWidget(scroll_area_);

    refresh_list();
}

FileManagerTab::~FileManagerTab() {
    for (const auto& worker : index_fetchers_) {
        worker->stop();
    }
    for (const auto& worker : icon_fetchers_) {
        worker->stop();
    }
    for (auto& [path, download] : downloads_) {
        QObject::disconnect(&download.downloader->signals, nullptr, this, nullptr);
        download.downloader->stop();
    }
    // The members' destructors wait for every thread.
}

FetchOptions FileManagerTab::document_fetch() const {
    return FetchOptions{environment_.session, environment_.document_timeout};
}

void FileManagerTab::clear_list() {
    clear_rows(content_layout_);
    cards_.clear();
    // Pictures for the old cards are no longer wanted.
    icon_queue_.clear();
    for (const auto& worker : icon_fetchers_) {
        worker->stop();
    }
}

void FileManagerTab::add_message(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(QFont(QStringLiteral("Segoe UI")));
    label->setStyleSheet(QStringLiteral("color: #9e854a;"));
    content_layout_->addWidget(label);
}

void FileManagerTab::refresh_list() {
    clear_list();
    add_message(QStringLiteral("Завантаження списку..."));
    auto worker = std::make_unique<IndexFetcher>(
        mode_, environment_.api_base + "/" + mode_.toStdString() + "/index.json", document_fetch());
    fetcher_ = worker.get();
    connect(fetcher_, &IndexFetcher::finished, this, &FileManagerTab::populate_list);
    connect(fetcher_, &QThread::finished, this, [this, raw = fetcher_] {
        if (fetcher_ == raw) {
            fetcher_ = nullptr;
        }
        release(index_fetchers_, raw);
    });
    index_fetchers_.push_back(std::move(worker));
    fetcher_->start();
}

void FileManagerTab::populate_list(const CatalogueList& items) {
    clear_list();
    if (items.empty()) {
        add_message(QStringLiteral("Нічого не знайдено."));
        return;
    }
    for (const auto& item : items) {
        if (item) {
            _add_item_card(*item);
        }
    }
    start_icon_fetches();
}

void FileManagerTab::_add_item_card(const CatalogueEntry& item) {
    auto card = std::make_shared<ItemCard>();
    card->card = new QFrame;
    card->card->setStyleSheet(QStringLiteral(
        "QFrame { background-color: rgba(14,10,0,0.88); border: 1px solid rgba(245,200,66,0.14); "
        "border-radius: 10px; }"));
    auto* card_layout = new QVBoxLayout(card->card);
    card_layout->setContentsMargins(14, 14, 14, 14);
    auto* top_row = new QHBoxLayout;
    top_row->setSpacing(12);

    card->icon_lbl =
        new QLabel(mode_ == QStringLiteral("mods") ? QStringLiteral("🧩") : QStringLiteral("✨"));
    card->icon_lbl->setFixedSize(kIconSide, kIconSide);
    card->icon_lbl->setAlignment(Qt::AlignCenter);
    card->icon_lbl->setFont(font_of("Segoe UI", 18));
    if (!item.icon.isEmpty()) {
        queue_icon(card->icon_lbl, item.icon);
    }

    auto* name_lbl = new QLabel(item.name);
    name_lbl->setFont(font_of("Courier New", 12, true));
    name_lbl->setStyleSheet(QStringLiteral("color: #ffe566; border: none;"));
    auto* size_lbl = new QLabel(item.size);
    size_lbl->setFont(font_of("Segoe UI", 10));
    size_lbl->setStyleSheet(QStringLiteral("color: #9e854a; border: none;"));

    card->local_path = save_dir_ / fs::path(item.name.toStdU16String());
    card->url = item.url;
    auto* actions_layout = new QHBoxLayout;
    actions_layout->setSpacing(8);
    card->dl_btn = _ghost_btn(kOffered);
    card->del_btn = _btn_del(QStringLiteral("🗑 Видалити"));
    connect_download_button(card);
    connect(card->del_btn, &QPushButton::clicked, this, [this, card] { _delete_file(card); });
    const auto running = downloads_.find(card->local_path);
    if (running != downloads_.end()) {
        show_downloading(*card, running->second.percent);
    } else if (anything_at(card->local_path)) {
        show_present(*card);
    } else {
        show_offered(*card);
    }

    actions_layout->addWidget(card->dl_btn);
    actions_layout->addWidget(card->del_btn);
    top_row->addWidget(card->icon_lbl);
    top_row->addWidget(name_lbl);
    top_row->addStretch();
    top_row->addWidget(size_lbl);
    top_row->addLayout(actions_layout);
    card_layout->insertLayout(0, top_row);
    content_layout_->addWidget(card->card);
    cards_.push_back(std::move(card));
}

void FileManagerTab::connect_download_button(const std::shared_ptr<ItemCard>& card) {
    connect(card->dl_btn, &QPushButton::clicked, this, [this, card] { _start_download(card); });
}

void FileManagerTab::queue_icon(QLabel* lbl, const QString& icon_url) {
    icon_queue_.emplace_back(lbl, icon_url);
}

void FileManagerTab::start_icon_fetches() {
    while (icon_fetchers_.size() < kIconFetchesAtOnce && !icon_queue_.empty()) {
        auto [lbl, icon_url] = std::move(icon_queue_.front());
        icon_queue_.pop_front();
        if (lbl.isNull()) {
            continue;
        }
        auto worker = std::make_unique<IconFetcher>(icon_url.toStdString(), document_fetch());
        IconFetcher* raw = worker.get();
        connect(raw, &IconFetcher::finished, this,
                [this, lbl = std::move(lbl)](const QImage& image) { set_icon(image, lbl); });
        connect(raw, &QThread::finished, this, [this, raw] {
            release(icon_fetchers_, raw);
            start_icon_fetches();
        });
        icon_fetchers_.push_back(std::move(worker));
        raw->start();
    }
}

void FileManagerTab::set_icon(const QImage& image, QLabel* lbl) {
    if (lbl == nullptr || image.isNull()) {
        return;
    }
    lbl->setPixmap(QPixmap::fromImage(image).scaled(kIconSide, kIconSide, Qt::KeepAspectRatio,
                                                    Qt::SmoothTransformation));
}

void FileManagerTab::open_folder() {
    std::error_code error;
    fs::create_directories(save_dir_, error);
    if (error || !environment_.open_folder) {
        return;
    }
    try {
        environment_.open_folder(save_dir_);
    } catch (const std::exception&) {
        // The player sees the folder or nothing; the page stays as it was.
    }
}

void FileManagerTab::show_offered(ItemCard& card) {
    card.dl_btn->setText(kOffered);
    card.dl_btn->setStyleSheet(ghost_style());
    card.dl_btn->setEnabled(true);
    card.del_btn->setVisible(false);
}

void FileManagerTab::show_downloading(ItemCard& card, std::optional<int> percent) {
    card.dl_btn->setEnabled(false);
    card.dl_btn->setText(QString::number(percent.value_or(0)) + QStringLiteral("%"));
    card.del_btn->setVisible(false);
    if (card.pbar.isNull()) {
        card.pbar = new QProgressBar;
        card.pbar->setFixedHeight(4);
        card.pbar->setTextVisible(false);
        card.pbar->setRange(0, 100);
        card.pbar->setStyleSheet(QStringLiteral(
            "QProgressBar { background-color: rgba(245,200,66,0.15); border: none; "
            "border-radius: 2px; }"
            "QProgressBar::chunk { background-color: #f5c842; border-radius: 2px; }"));
        card.card->layout()->addWidget(card.pbar);
    }
    if (percent) {
        card.pbar->setValue(*percent);
    } else {
        card.pbar->reset();
    }
}

void FileManagerTab::show_present(ItemCard& card) {
    card.dl_btn->setText(kPresent);
    card.dl_btn->setStyleSheet(card.dl_btn->styleSheet().replace(
        QStringLiteral("color: #9e854a;"), QStringLiteral("color: #55f060;")));
    card.dl_btn->setEnabled(false);
    card.del_btn->setVisible(true);
}

void FileManagerTab::show_failed(ItemCard& card) {
    card.dl_btn->setText(kFailed);
    card.dl_btn->setEnabled(true);
    card.del_btn->setVisible(false);
}

void FileManagerTab::_start_download(const std::shared_ptr<ItemCard>& card) {
    if (card->card.isNull() || downloads_.count(card->local_path) != 0) {
        return;  // gone, or its file is already on its way
    }
    const fs::path local_path = card->local_path;
    if (!is_web_address(card->url)) {
        show_failed(*card);
        return;
    }
    auto downloader = std::make_unique<FileDownloader>(card->url, local_path, std::nullopt);
    connect(&downloader->signals, &DownloaderSignals::progress, this,
            [this, local_path](int p) { on_prog(local_path, p); });
    connect(&downloader->signals, &DownloaderSignals::finished, this,
            [this, local_path](bool ok, const QString&) { on_fin(local_path, ok); });
    FileDownloader& started = *downloader;
    downloads_.emplace(local_path, Download{std::move(downloader), std::nullopt});
    for (const auto& each : cards_) {
        if (each->local_path == local_path && !each->card.isNull()) {
            show_downloading(*each, std::nullopt);
        }
    }
    started.start();
}

void FileManagerTab::on_prog(const fs::path& local_path, int p) {
    const auto running = downloads_.find(local_path);
    if (running == downloads_.end()) {
        return;
    }
    running->second.percent = p;
    for (const auto& card : cards_) {
        if (card->local_path == local_path && !card->pbar.isNull()) {
            card->pbar->setValue(p);
            card->dl_btn->setText(QString::number(p) + QStringLiteral("%"));
        }
    }
}

void FileManagerTab::on_fin(const fs::path& local_path, bool ok) {
    const auto running = downloads_.find(local_path);
    if (running == downloads_.end()) {
        return;
    }
    // A failed transfer has removed its own temporary file; what was at the target stays.
    for (const auto& card : cards_) {
        if (card->local_path != local_path || card->pbar.isNull()) {
            continue;
        }
        card->pbar->deleteLater();
        card->pbar = nullptr;
        if (ok) {
            show_present(*card);
        } else {
            show_failed(*card);
        }
    }
    // Released from the event loop, once the transfer thread has said its last.
    auto done =
        std::make_shared<std::unique_ptr<FileDownloader>>(std::move(running->second.downloader));
    downloads_.erase(running);
    QMetaObject::invokeMethod(
        this, [done] { done->reset(); }, Qt::QueuedConnection);
}

void FileManagerTab::_delete_file(const std::shared_ptr<ItemCard>& card) {
    if (card->card.isNull() || downloads_.count(card->local_path) != 0) {
        return;
    }
    remove_as_file(card->local_path);
    card->del_btn->setVisible(false);
    QObject::disconnect(card->dl_btn, &QPushButton::clicked, nullptr, nullptr);
    show_offered(*card);
    connect_download_button(card);
}

}  // namespace vardeen::ui
