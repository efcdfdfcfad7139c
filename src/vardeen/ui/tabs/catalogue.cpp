/*
 * Turns a catalogue document into a list of cards and feeds pictures to them. parse_catalogue
 * keeps the valid entries in order, folds each run of refused entries into one empty slot, and
 * caps the number of cards. IndexFetcher fetches and parses a catalogue on its own thread and
 * emits the list. PictureQueue is a locked queue shared by several IconFetchers. The owner pushes
 * requests, calls complete() when the list is done, or drop() when it is going. Each fetcher loops
 * taking, fetching, decoding, scaling, converting and emitting until the queue gives none or it is
 * stopped.
 */
#include "vardeen/ui/tabs/catalogue.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <utility>

#include <QBuffer>
#include <QImageReader>

#include "support/json.hpp"

namespace vardeen::ui {
namespace {

// A picture that would decode into more memory than this is refused (stays null).
constexpr int kPictureMemoryLimitMb = 32;

// Only a JSON string gives text. A number, null or missing key gives an empty QString, so "size":
// 12 shows nothing.
QString text_or_empty(const support::Json& entry, const char* key) {
    const auto found = entry.find(key);
    return found != entry.end() && found->is_string()
               ? QString::fromStdString(found->get<std::string>())
               : QString();
}

// An entry is refused only for not being an object, lacking a string name, or having a name that
// is not a plain file name. Other fields never cause a refusal, since they read as empty.
std::optional<CatalogueEntry> offered(const support::Json& entry) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    const auto name = entry.find("name");
    if (name == entry.end() || !name->is_string()) {
        return std::nullopt;
    }
    CatalogueEntry result{QString::fromStdString(name->get<std::string>()),
                          text_or_empty(entry, "size"), text_or_empty(entry, "url"),
                          text_or_empty(entry, "icon")};
    // The name becomes a file name in the target folder, so a name with a folder part, such as
    // "../x.jar", gets no card.
    if (!is_plain_file_name(result.name)) {
        return std::nullopt;
    }
    return result;
}

}  // namespace

bool is_plain_file_name(const QString& name) {
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) {
        return false;
    }
    for (const QChar c : name) {
        // The ':' test refuses drive prefixes such as "C:x" and stream marks such as "a.jar:s".
        // Control characters such as a newline are refused as well.
        if (c == u'/' || c == u'\\' || c == u':' || c.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

CatalogueList parse_catalogue(const std::string& body) {
    const support::Json document = support::parse_json(body);
    if (!document.is_object()) {
        throw std::runtime_error("the catalogue is no object");
    }
    CatalogueList items;
    const auto files = document.find("files");
    // A missing files key is an empty catalogue, not an error. A files value that is present but
    // not a list is an error.
    if (files == document.end()) {
        return items;
    }
    if (!files->is_array()) {
        throw std::runtime_error("the catalogue's files are no list");
    }
    ListCap cards("Catalogue", kMaxCatalogueCards);
    for (const auto& entry : *files) {
        auto item = offered(entry);
        if (!item) {
            // Refused entries leave one empty slot per run. For example, [ok, bad, bad, ok] gives
            // [entry, none, entry], and a list that starts with bad entries starts with none.
            // Refused entries never count against the cap.
            if (items.empty() || items.back()) {
                items.emplace_back();
            }
        } else if (cards.admit()) {
            items.push_back(std::move(item));
        }
    }
    cards.report();
    return items;
}

IndexFetcher::IndexFetcher(QString mode, std::string url, FetchOptions options)
    : FetchWorker(std::move(url), std::move(options)), mode_(std::move(mode)) {}

IndexFetcher::~IndexFetcher() {
    stop_and_wait();
}

void IndexFetcher::run() {
    const CatalogueList items =
        fetch_parsed([](const std::string& body) { return parse_catalogue(body); });
    report([&] { Q_EMIT finished(items); });
}

void PictureQueue::push(std::vector<PictureRequest> requests) {
    {
        const std::lock_guard lock(mutex_);
        // The whole batch is appended under one lock, so takers see the requests in order and
        // never see a partial batch.
        std::move(requests.begin(), requests.end(), std::back_inserter(requests_));
    }
    // std::move over a range leaves the moved-from elements in place, so requests keeps its size.
    // One request wakes one taker, a larger batch wakes all takers, and an empty batch wakes none.
    if (requests.size() == 1) {
        changed_.notify_one();
    } else if (!requests.empty()) {
        changed_.notify_all();
    }
}

std::optional<PictureRequest> PictureQueue::take() {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wake-ups. The wait ends only when there is work or
    // complete_ has been set by complete() or drop().
    changed_.wait(lock, [this] { return complete_ || !requests_.empty(); });
    // The queue can only be empty here once complete_ is set. After complete() the remaining
    // requests are still handed out first; after drop() none remain.
    if (requests_.empty()) {
        return std::nullopt;
    }
    PictureRequest next = std::move(requests_.front());
    requests_.pop_front();
    return next;
}

void PictureQueue::complete() {
    {
        const std::lock_guard lock(mutex_);
        complete_ = true;
    }
    changed_.notify_all();
}

void PictureQueue::drop() {
    {
        const std::lock_guard lock(mutex_);
        requests_.clear();
        complete_ = true;
    }
    changed_.notify_all();
}

std::size_t PictureQueue::size() const {
    const std::lock_guard lock(mutex_);
    return requests_.size();
}

IconFetcher::IconFetcher(std::shared_ptr<PictureQueue> queue, FetchOptions options, QSize fit)
    : FetchWorker(std::string(), std::move(options)), queue_(std::move(queue)), fit_(fit) {}

IconFetcher::~IconFetcher() {
    // take() waits on the queue alone and never looks at the stop flag, so only drop() can end a
    // wait in progress. Dropping also clears the queue for every other fetcher sharing it.
    if (isRunning()) {
        queue_->drop();  // its owner is going: it must not wait for more
    }
    stop_and_wait();
}

void IconFetcher::run() {
    // The stop flag is checked once per request, before the next one is taken.
    while (!stopped()) {
        const auto request = queue_->take();
        if (!request) {
            return;
        }
        const auto address = web_address(QString::fromStdString(request->url));
        // An address that web_address refuses is skipped without any signal for that card.
        if (!address) {
            continue;
        }
        const auto reply = fetch(*address);
        // No reply, or a status other than 200, is skipped as well, so such a card never hears
        // back about its picture.
        if (!reply || reply->status != 200) {
            continue;
        }
        // fromRawData wraps the reply's bytes without copying. This relies on reply staying alive
        // until the decode ends, which it does within this iteration.
        QByteArray data =
            QByteArray::fromRawData(reply->body.data(), static_cast<qsizetype>(reply->body.size()));
        QBuffer buffer(&data);
        QImageReader reader(&buffer);
        // QImageReader's allocation limit is in megabytes. A picture that would need more than 32
        // MB reads as null instead of being allocated.
        reader.setAllocationLimit(kPictureMemoryLimitMb);
        QImage image = reader.read();
        // A null picture, either undecodable or over the limit, is neither scaled nor converted,
        // but it is still emitted so the card learns the picture failed.
        if (!image.isNull() && !fit_.isEmpty()) {
            image = image.scaled(fit_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        if (!image.isNull()) {
            // Conversion happens here, off the window thread: a picture with alpha becomes
            // premultiplied ARGB32, and an opaque one becomes RGB32.
            image.convertTo(image.hasAlphaChannel() ? kShownFormat : kShownOpaqueFormat);
        }
        report([&] { Q_EMIT fetched(request->card, image); });
    }
}

}  // namespace vardeen::ui
