#pragma once
// The community server's status: the record the poll reports, how a service reply becomes one,
// the badge's texts and looks, and the poll worker.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <QMetaType>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThread>

#include "vardeen/ui/tabs/fetch.hpp"

namespace vardeen::ui {

// One report. The failure record is online false with every other key absent.
struct ServerStatus {
    bool online = false;
    std::optional<QString> players;  // the plain text form of a number of the service
    std::optional<QString> max;      // likewise
    std::optional<QStringList> list;
};

// The most player names a report keeps: each becomes an entry of the player menu, and a
// community server's player limit is a small fraction of it.
inline constexpr std::size_t kMaxListedPlayers = 1000;

// The record of a status-200 reply body: `online` (true only for JSON true), `players`.`online`
// and `players`.`max` when they are numbers (anything else counts as absent), and one name per
// entry of `players`.`list` (`name_raw` when present, else `name`, else "???"; a name that is not
// text is shown as its JSON text), the first kMaxListedPlayers of them (the rest are logged as
// dropped). A `list` that is not an array gives an empty list. Throws for a body that is no
// JSON, a top level or a `players` that is no object, and a list entry that is no object.
ServerStatus parse_status_reply(std::string_view body);

// The badge: rich texts and style rules per state.
QString badge_text(const ServerStatus& status);
QString badge_loading_style();
QString badge_style(const ServerStatus& status);

// Where the badge's tooltip of `tip`'s size goes on `screen` (the room the screen leaves
// windows), the badge being at `badge` (both global): beside the badge, on its right, or on its
// left where the screen ends first, never over the badge, where it would hide the pointer and the
// tip itself; below or above it where neither side has room; always within the screen as far as
// the tip fits.
QPoint badge_tip_place(const QRect& badge, const QSize& tip, const QRect& screen);

// Asks the status service about the community server, reports, pauses, and again, until stop().
class StatusFetcher : public QThread {
    Q_OBJECT

  public:
    struct Settings {
        std::string url;  // service base + "/v2/status/java/" + server address
        FetchOptions fetch;
        std::chrono::milliseconds interval{std::chrono::seconds(30)};
    };

    explicit StatusFetcher(Settings settings, QObject* parent = nullptr);
    // Stops and waits.
    ~StatusFetcher() override;

    // Ends the pause at once and abandons a request under way; nothing is reported after it
    // returns. Any thread.
    void stop();

  Q_SIGNALS:
    void status_updated(const vardeen::ui::ServerStatus& data);

  protected:
    void run() override;

  private:
    ServerStatus poll();

    const Settings settings_;
    std::atomic<bool> stop_requested_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
};

}  // namespace vardeen::ui

Q_DECLARE_METATYPE(vardeen::ui::ServerStatus)
