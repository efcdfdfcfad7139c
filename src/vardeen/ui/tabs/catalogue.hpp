#pragma once
// The file catalogues of the file-browser pages ("/mods/index.json", "/shaders/index.json") and
// the workers that fetch them and the cards' pictures.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QMetaType>
#include <QSize>
#include <QString>

#include "vardeen/ui/tabs/fetch_worker.hpp"

namespace vardeen::ui {

// One offered file. Values that are no text read as empty.
struct CatalogueEntry {
    QString name;  // a plain file name in the target folder, and the card's title
    QString size;  // display text
    QString url;   // download address
    QString icon;  // picture address
};
// The catalogue's `files` in document order; none for entries that get no card (one for a run
// of them).
using CatalogueList = std::vector<std::optional<CatalogueEntry>>;

// The most cards a catalogue gets. 1,000 cards are built in about 1.5 s, and a server's
// catalogue offers a few hundred files at most.
inline constexpr std::size_t kMaxCatalogueCards = 1000;

// A non-empty name without folder part, drive, stream mark or control character, neither "."
// nor "..".
bool is_plain_file_name(const QString& name);

// The `files` list of a catalogue document (empty when the key is absent), up to its first
// kMaxCatalogueCards offered entries (the rest are logged as dropped). Throws on a body that is
// no JSON object or whose `files` is no list.
CatalogueList parse_catalogue(const std::string& body);

class IndexFetcher : public FetchWorker {
    Q_OBJECT

  public:
    // `url`: the catalogue of `mode`.
    IndexFetcher(QString mode, std::string url, FetchOptions options);
    ~IndexFetcher() override;

    const QString& mode() const { return mode_; }

  Q_SIGNALS:
    // The worker's one result, emitted once: the entries, empty after any failure.
    void finished(const vardeen::ui::CatalogueList& items);

  protected:
    void run() override;

  private:
    const QString mode_;
};

// One picture a card wants: the card's number (the tab's own) and the picture's address.
struct PictureRequest {
    quint64 card = 0;
    std::string url;
};

// The pictures one list still wants, taken one at a time by the few workers that fetch them.
// While more may come, an empty queue keeps its takers waiting, so the same few workers serve a
// list that is built over many turns. Any thread.
class PictureQueue {
  public:
    // Adds the requests in order and wakes as many takers as they can keep busy.
    void push(std::vector<PictureRequest> requests);
    // The next request; waits while the queue is empty and more may come. None once nothing more
    // will come and the queue is empty, or once it has been dropped.
    std::optional<PictureRequest> take();
    // Nothing more will be pushed: the takers get what is left, then none.
    void complete();
    // The list is gone: what is left is dropped and every taker gets none at once.
    void drop();
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PictureRequest> requests_;
    bool complete_ = false;
};

// The forms a picture on screen is kept in: a picture delivered in one of them is shown as it is,
// without being converted or copied on the window thread.
constexpr QImage::Format kShownFormat = QImage::Format_ARGB32_Premultiplied;
constexpr QImage::Format kShownOpaqueFormat = QImage::Format_RGB32;

class IconFetcher : public FetchWorker {
    Q_OBJECT

  public:
    // Takes the requests of `queue` one after another until it has none left or stop() is called;
    // a worker that waits for more is woken by the queue's complete() or drop().
    // `fit`: each decoded picture is scaled, keeping its aspect ratio and smoothly, to the
    // largest size that fits (smaller pictures are enlarged); an empty size keeps it as it is.
    // Every picture is delivered in one of the shown forms above.
    IconFetcher(std::shared_ptr<PictureQueue> queue, FetchOptions options, QSize fit = QSize());
    ~IconFetcher() override;

  Q_SIGNALS:
    // For each request whose reply has status 200: its card and the decoded picture, null when
    // undecodable. Nothing for any other status or a failure.
    void fetched(quint64 card, const QImage& image);

  protected:
    void run() override;

  private:
    const std::shared_ptr<PictureQueue> queue_;
    const QSize fit_;
};

}  // namespace vardeen::ui

Q_DECLARE_METATYPE(vardeen::ui::CatalogueList)
