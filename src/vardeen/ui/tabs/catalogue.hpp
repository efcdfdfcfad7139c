#pragma once
// The file catalogues of the file-browser pages ("/mods/index.json", "/shaders/index.json") and
// the workers that fetch them and the cards' pictures.

#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QMetaType>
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
// The catalogue's `files` in document order; none for an entry that gets no card.
using CatalogueList = std::vector<std::optional<CatalogueEntry>>;

// A non-empty name without folder part, drive, stream mark or control character, neither "."
// nor "..".
bool is_plain_file_name(const QString& name);

// The `files` list of a catalogue document (empty when the key is absent). Throws on a body
// that is no JSON object or whose `files` is no list.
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

class IconFetcher : public FetchWorker {
    Q_OBJECT

  public:
    IconFetcher(std::string url, FetchOptions options);
    ~IconFetcher() override;

  Q_SIGNALS:
    // Emitted at most once, for status 200 only: the decoded picture, null when undecodable.
    void finished(const QImage& image);

  protected:
    void run() override;
};

}  // namespace vardeen::ui

Q_DECLARE_METATYPE(vardeen::ui::CatalogueList)
