#include "vardeen/ui/tabs/file_manager.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleHints>
#include <QVBoxLayout>

#include "vardeen/downloader.hpp"
#include "vardeen/ui/tabs/fitting_labels.hpp"
#include "vardeen/ui/tabs/fonts.hpp"
#include "vardeen/ui/tabs/list_look.hpp"

namespace vardeen::ui {
namespace {

namespace fs = std::filesystem;

const QString kOffered = QStringLiteral("⬇️ Завантажити");
const QString kPresentText = QStringLiteral("Вже завантажено");
const QString kFailed = QStringLiteral("Помилка");
constexpr int kIconSide = 36;
// The fewest average characters a card's name and size label are shortened to.
constexpr int kNameLeastChars = 6;
constexpr int kSizeLeastChars = 10;
const char* const kLook = "look";
const char* const kGhost = "ghost";
const char* const kPresent = "present";

// A card's picture box. Its size is fixed, so it needs no measuring of its pictogram, which for a
// colour-emoji glyph means decoding the glyph again every time.
class IconLabel : public QLabel {
  public:
    using QLabel::QLabel;
    QSize sizeHint() const override { return {kIconSide, kIconSide}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// A button of a card; its look comes from the list's rules. It takes the keyboard focus from Tab
// alone: a press makes the other button of the card appear in its place, under the pointer, and
// a click there (the second of a double click, which the card ignores) would otherwise leave the
// keyboard on it, for a Space to delete or fetch the file again.
QPushButton* card_button(const QString& text, const char* object_name, QWidget* card) {
    auto* button = new QPushButton(text, card);
    button->setCursor(Qt::PointingHandCursor);
    button->setObjectName(QString::fromLatin1(object_name));
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// Gives a card's download button the ghost or the already-present look.
void set_look(QPushButton& button, const char* look) {
    if (button.property(kLook).toString() == QLatin1String(look)) {
        return;
    }
    button.setProperty(kLook, QString::fromLatin1(look));
    if (button.testAttribute(Qt::WA_WState_Polished)) {
        // The rules are matched again only on polishing.
        button.style()->unpolish(&button);
        button.style()->polish(&button);
        button.update();
    }
}

// The keyboard's place on a card button: the gold border of the window's focused fields. (The
// already-present button is disabled and never holds the focus.)
QString focus_mark(const QString& selector) {
    return selector + QStringLiteral(":focus { border: 1px solid #f5c842; }");
}

// `style`'s rules for widgets of `type` made to reach only those that `selector` names.
QString scoped(QString style, const QString& type, const QString& selector) {
    return style.replace(type, selector);
}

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

QString FileManagerTab::delete_style() {
    return QStringLiteral(
        "QPushButton { background-color: rgba(248,113,113,0.1); color: #f87171; "
        "border: 1px solid rgba(248,113,113,0.24); border-radius: 5px; padding: 6px 12px; "
        "font-family: 'Segoe UI'; font-weight: bold; }"
        "QPushButton:hover { background-color: rgba(248,113,113,0.2); }");
}

QString FileManagerTab::card_style() {
    return QStringLiteral(
        "QFrame { background-color: rgba(14,10,0,0.88); border: 1px solid rgba(245,200,66,0.14); "
        "border-radius: 10px; }");
}

QString FileManagerTab::card_list_style() {
    const QString button = QStringLiteral("QPushButton");
    const QString in_card = QStringLiteral("QFrame#card ");
    // The content's own rule without selector: transparent, unless a nearer rule says otherwise.
    return QStringLiteral("* { background: transparent; }") +
           scoped(card_style(), QStringLiteral("QFrame"),
                  QStringLiteral("QFrame#card, QFrame#card QFrame")) +
           in_card + QStringLiteral("QLabel#card_name { color: #ffe566; border: none; }") +
           in_card + QStringLiteral("QLabel#card_size { color: #9e854a; border: none; }") +
           scoped(ghost_style(), button, in_card + QStringLiteral("QPushButton[look=\"ghost\"]")) +
           scoped(present_style(), button,
                  in_card + QStringLiteral("QPushButton[look=\"present\"]")) +
           scoped(delete_style(), button, in_card + QStringLiteral("QPushButton#card_delete")) +
           focus_mark(in_card + QStringLiteral("QPushButton[look=\"ghost\"]")) +
           focus_mark(in_card + QStringLiteral("QPushButton#card_delete")) + tooltip_style(in_card);
}

QPushButton* FileManagerTab::_ghost_btn(const QString& text) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(ghost_style());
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

    scroll_area_ = make_list_area();
    content_widget_ = new QWidget;
    content_widget_->setAttribute(Qt::WA_StaticContents);
    content_widget_->setStyleSheet(card_list_style());
    auto* holder = new QVBoxLayout(content_widget_);
    holder->setContentsMargins(0, 0, 0, 0);
    scroll_area_->setWidget(content_widget_);
    layout->addWidget(scroll_area_);
    list_work_.setSingleShot(true);
    list_work_.setInterval(0);
    connect(&list_work_, &QTimer::timeout, this, &FileManagerTab::do_list_work);

    refresh_list();
}

FileManagerTab::~FileManagerTab() {
    for (const auto& worker : index_fetchers_) {
        worker->stop();
    }
    pictures_->drop();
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
    cards_.clear();
    to_build_.clear();
    // Pictures for the old cards are no longer wanted.
    pictures_->drop();
    pictures_ = std::make_shared<PictureQueue>();
    waiting_icons_.clear();
    for (const auto& worker : icon_fetchers_) {
        worker->stop();
    }
    new_page();
}

// The old list leaves the screen at once, in one piece; its rows and then its page are deleted
// a few per turn. A new, empty page takes its place.
void FileManagerTab::new_page() {
    if (page_ != nullptr) {
        content_widget_->layout()->removeWidget(page_);
        page_->hide();
        delete page_->layout();
        for (QObject* child : page_->children()) {
            if (child->isWidgetType()) {
                to_delete_.emplace_back(static_cast<QWidget*>(child));
            }
        }
        to_delete_.emplace_back(page_);
        list_work_.start();
    }
    page_ = new QWidget;
    // The rows are packed at the top: growing as cards are added, the page need not repaint
    // what was already there.
    page_->setAttribute(Qt::WA_StaticContents);
    content_layout_ = make_rows(page_, 10);
    // The page grows to the rows' room before it lays them out: laid out in a page still at its
    // old size, every card would be squeezed and then stretched again whenever cards are added.
    content_layout_->setSizeConstraint(QLayout::SetMinimumSize);
    content_widget_->layout()->addWidget(page_);
    page_->show();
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
            to_build_.push_back(*item);
        }
    }
    do_list_work();
}

void FileManagerTab::do_list_work() {
    QElapsedTimer clock;
    clock.start();
    const auto spent = [&] { return clock.elapsed() >= kListWorkPerTurn.count(); };
    if (!to_build_.empty()) {
        // Shown one by one into a live layout, every card would lay out the whole list again;
        // the layout waits and lays out the turn's cards together.
        content_layout_->setEnabled(false);
        do {
            const CatalogueEntry item = std::move(to_build_.front());
            to_build_.pop_front();
            _add_item_card(item);
        } while (!to_build_.empty() && !spent());
        // Handed over together: the waiting workers are woken once per turn, not once per card.
        pictures_->push(std::exchange(turn_pictures_, {}));
        content_layout_->setEnabled(true);
        content_layout_->invalidate();
        if (to_build_.empty()) {
            pictures_->complete();
        }
        start_icon_fetches();
    }
    while (!to_delete_.empty() && !spent()) {
        delete to_delete_.front().data();
        to_delete_.pop_front();
    }
    if (list_busy()) {
        list_work_.start();
    }
}

void FileManagerTab::_add_item_card(const CatalogueEntry& item) {
    auto card = std::make_shared<ItemCard>();
    card->card = new QFrame;
    card->card->setObjectName(QStringLiteral("card"));
    auto* card_layout = new QVBoxLayout(card->card);
    card_layout->setContentsMargins(14, 14, 14, 14);
    auto* top_row = new QHBoxLayout;
    top_row->setSpacing(12);

    card->icon_lbl = new IconLabel(
        mode_ == QStringLiteral("mods") ? QStringLiteral("🧩") : QStringLiteral("✨"), card->card);
    card->icon_lbl->setFixedSize(kIconSide, kIconSide);
    card->icon_lbl->setAlignment(Qt::AlignCenter);
    card->icon_lbl->setFont(font_of("Segoe UI", 18));
    if (!item.icon.isEmpty()) {
        queue_icon(card->icon_lbl, item.icon);
    }

    // Both texts come from the network: shown as their characters, never as markup, and
    // shortened where they do not fit, so that the size and both buttons always stay in the card.
    // A file name keeps its end (version and extension) in view.
    auto* name_lbl = new ElidedLabel(item.name, kNameLeastChars, Qt::ElideMiddle, card->card);
    name_lbl->setObjectName(QStringLiteral("card_name"));
    name_lbl->setFont(font_of("Courier New", 12, true));
    auto* size_lbl = new ElidedLabel(item.size, kSizeLeastChars, Qt::ElideRight, card->card);
    size_lbl->setObjectName(QStringLiteral("card_size"));
    size_lbl->setFont(font_of("Segoe UI", 10));

    card->local_path = save_dir_ / fs::path(item.name.toStdU16String());
    card->url = item.url;
    auto* actions_layout = new QHBoxLayout;
    actions_layout->setSpacing(8);
    card->dl_btn = card_button(kOffered, "card_download", card->card);
    card->dl_btn->setProperty(kLook, QString::fromLatin1(kGhost));
    card->del_btn = card_button(QStringLiteral("🗑 Видалити"), "card_delete", card->card);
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
    // Built apart from the list, the card and its widgets measure themselves in the plain style;
    // polished before they join the list, each is matched against the list's rules once, as it
    // joins. Joining unpolished, each would be matched twice: once when the list's style reaches
    // it and makes it measure itself, and again when it is polished.
    card->card->ensurePolished();
    content_layout_->addWidget(card->card);
    // Below what is built so far, out of sight until the layout places it, so that showing it
    // repaints nothing.
    card->card->move(0, page_->height());
    card->card->show();
    cards_.push_back(std::move(card));
}

void FileManagerTab::connect_download_button(const std::shared_ptr<ItemCard>& card) {
    connect(card->dl_btn, &QPushButton::clicked, this, [this, card] { _start_download(card); });
}

void FileManagerTab::queue_icon(QLabel* lbl, const QString& icon_url) {
    const quint64 card = ++last_picture_;
    waiting_icons_.emplace(card, lbl);
    turn_pictures_.push_back(PictureRequest{card, icon_url.toStdString()});
}

// A few workers fetch the list's pictures one after another, waiting for more while the list is
// still being built; another starts only when one has ended, so never more than a few fetches run
// at once, the stopped ones of old lists included.
void FileManagerTab::start_icon_fetches() {
    while (icon_fetchers_.size() < kIconFetchesAtOnce && pictures_->size() > 0) {
        auto worker =
            std::make_unique<IconFetcher>(pictures_, document_fetch(), QSize(kIconSide, kIconSide));
        IconFetcher* raw = worker.get();
        connect(raw, &IconFetcher::fetched, this, &FileManagerTab::on_picture);
        connect(raw, &QThread::finished, this, [this, raw] {
            release(icon_fetchers_, raw);
            start_icon_fetches();
        });
        icon_fetchers_.push_back(std::move(worker));
        raw->start();
    }
}

void FileManagerTab::on_picture(quint64 card, const QImage& image) {
    const auto waiting = waiting_icons_.find(card);
    if (waiting == waiting_icons_.end()) {
        return;  // its card is gone
    }
    const QPointer<QLabel> lbl = waiting->second;
    waiting_icons_.erase(waiting);
    set_icon(image, lbl);
}

void FileManagerTab::set_icon(const QImage& image, QLabel* lbl) {
    if (lbl == nullptr || image.isNull()) {
        return;
    }
    // The worker has scaled it already.
    const QSize side(kIconSide, kIconSide);
    const QImage fitted = image.size() == image.size().scaled(side, Qt::KeepAspectRatio)
                              ? image
                              : image.scaled(side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const bool shown_form =
        fitted.format() == kShownFormat || fitted.format() == kShownOpaqueFormat;
    lbl->setPixmap(QPixmap::fromImage(fitted, shown_form ? Qt::NoFormatConversion : Qt::AutoColor));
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
    set_look(*card.dl_btn, kGhost);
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
    card.dl_btn->setText(kPresentText);
    set_look(*card.dl_btn, kPresent);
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
    // After a delete the button appears where the delete button was: the second click of a
    // double click on "delete" lands on it and must not fetch the file again.
    if (card->download_shown.isValid() &&
        card->download_shown.elapsed() <
            QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
        return;
    }
    const fs::path local_path = card->local_path;
    const auto address = web_address(card->url);
    if (!address) {
        show_failed(*card);
        return;
    }
    auto downloader = std::make_unique<FileDownloader>(QString::fromStdString(*address), local_path,
                                                       std::nullopt);
    downloader->set_max_size(environment_.max_download_size);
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
            card->delete_shown.start();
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
    // When a file arrives, the button appears where the download button was: the second click
    // of a double click on "download" lands on it if a small file arrived in between, and must
    // not delete it.
    if (card->delete_shown.isValid() &&
        card->delete_shown.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
        return;
    }
    remove_as_file(card->local_path);
    card->del_btn->setVisible(false);
    QObject::disconnect(card->dl_btn, &QPushButton::clicked, nullptr, nullptr);
    show_offered(*card);
    connect_download_button(card);
    card->download_shown.start();
}

}  // namespace vardeen::ui
