/*
 * Turns the status service's JSON reply into a ServerStatus and renders that record as the badge's
 * text and style. It also places the badge's tooltip on screen and polls the service on a thread.
 * StatusFetcher::run loops: poll fetches and parses without the mutex, then under the mutex run
 * rechecks stop_requested_, emits status_updated and waits for the interval or for stop(). Every
 * failure in poll becomes the default record, online false. stop_requested_ is atomic because
 * fetch_document reads it, and it is also the condition variable's predicate guarded by mutex_.
 */
#include "vardeen/ui/tabs/server_status.hpp"

#include <algorithm>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "support/json.hpp"
#include "vardeen/ui/tabs/list_look.hpp"

namespace vardeen::ui {
namespace {

// The plain text form of a JSON number; nullopt for anything else.
std::optional<QString> number_text(const support::Json& value) {
    // Integers keep their dumped digits, so 12 gives "12"; a string such as "12" gives nullopt and
    // counts as absent.
    if (value.is_number_integer()) {
        return QString::fromStdString(value.dump());
    }
    if (value.is_number_float()) {
        return QString::fromStdString(support::format_float(value.get<double>()));
    }
    return std::nullopt;
}

// A string shows its characters; anything else shows its JSON text, so 5 gives "5" and null gives
// "null".
QString name_text(const support::Json& value) {
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

// extra is pasted in after the padding and carries its own leading space and semicolon, as in "
// margin-top: 10px;".
QString badge_rule(const char* colour, const char* background, const char* border,
                   const char* extra) {
    // The badge's tooltip is a label too: its own rule, after the badge's, keeps it readable.
    return QStringLiteral(
               "QLabel { color: %1; background-color: %2; border: 1px solid %3; "
               "border-radius: 14px; padding: 5px 20px;%4 }")
               .arg(QLatin1String(colour), QLatin1String(background), QLatin1String(border),
                    QLatin1String(extra)) +
           tooltip_style();
}

}  // namespace

ServerStatus parse_status_reply(std::string_view body) {
    const support::Json document = support::parse_json(body);
    if (!document.is_object()) {
        throw std::invalid_argument("the status reply is not a JSON object");
    }
    ServerStatus status;
    const auto online = document.find("online");
    // Online only for a boolean true; the string "true" or the number 1 leave it false.
    status.online = online != document.end() && online->is_boolean() && online->get<bool>();

    // With no "players" key the empty object makes every lookup below miss, so players, max and
    // the names stay unset or empty.
    support::Json players = support::Json::object();
    if (const auto found = document.find("players"); found != document.end()) {
        if (!found->is_object()) {
            throw std::invalid_argument("the status reply's players is not an object");
        }
        players = *found;
    }
    if (const auto found = players.find("online"); found != players.end()) {
        status.players = number_text(*found);
    }
    if (const auto found = players.find("max"); found != players.end()) {
        status.max = number_text(*found);
    }
    QStringList names;
    ListCap cap("Player list", kMaxListedPlayers);
    // After a successful parse list is always set, at worst to an empty list; only the failure
    // record leaves it absent.
    if (const auto list = players.find("list"); list != players.end() && list->is_array()) {
        for (const auto& entry : *list) {
            // This check comes before admit(), so a non-object entry throws even after the cap is
            // reached.
            if (!entry.is_object()) {
                throw std::invalid_argument("a player entry of the status reply is not an object");
            }
            if (!cap.admit()) {
                continue;
            }
            // name_raw wins whenever the key exists, even if its value is null, which then shows
            // as "null".
            if (const auto raw = entry.find("name_raw"); raw != entry.end()) {
                names.push_back(name_text(*raw));
            } else if (const auto name = entry.find("name"); name != entry.end()) {
                names.push_back(name_text(*name));
            } else {
                names.push_back(QStringLiteral("???"));
            }
        }
    }
    cap.report();
    status.list = std::move(names);
    return status;
}

// Offline ignores the counts. Online uses "0" and "100" for absent values, so players "3" with max
// absent gives "Онлайн: 3/100".
QString badge_text(const ServerStatus& status) {
    if (!status.online) {
        return QStringLiteral("<span style='color:#f87171; font-size:14px;'>●</span> Офлайн");
    }
    return QStringLiteral("<span style='color:#55f060; font-size:14px;'>●</span> Онлайн: ") +
           status.players.value_or(QStringLiteral("0")) + QLatin1Char('/') +
           status.max.value_or(QStringLiteral("100"));
}

QString badge_loading_style() {
    return badge_rule("#9e854a", "rgba(18, 14, 0, 0.9)", "rgba(245, 200, 66, 0.25)",
                      " margin-top: 10px;");
}

QString badge_style(const ServerStatus& status) {
    return badge_rule("#fdf2cc", "rgba(18, 14, 0, 0.95)",
                      status.online ? "rgba(85, 240, 96, 0.4)" : "rgba(248, 113, 113, 0.4)", "");
}

// QRect::right() and bottom() are one less than the edge, hence the +1s. Example: screen x 0 to
// 1919, badge x 1800 to 1899, tip 200 wide. The right side would start at 1908 and end at 2108,
// past 1920. The left side starts at 1800-8-200=1592, which is at or past 0, so the tip goes
// there.
QPoint badge_tip_place(const QRect& badge, const QSize& tip, const QRect& screen) {
    constexpr int kGap = 8;
    // Beside the badge, level with its top; within the screen as far as the tip fits.
    const auto fitted = [&](int x, int y) {
        // Clamps into the screen; for a tip wider or taller than the screen the outer max wins and
        // it starts at the screen's left or top.
        return QPoint(std::max(screen.left(), std::min(x, screen.right() + 1 - tip.width())),
                      std::max(screen.top(), std::min(y, screen.bottom() + 1 - tip.height())));
    };
    if (const int right = badge.right() + 1 + kGap; right + tip.width() <= screen.right() + 1) {
        return fitted(right, badge.top());
    }
    if (const int left = badge.left() - kGap - tip.width(); left >= screen.left()) {
        return fitted(left, badge.top());
    }
    const int below = badge.bottom() + 1 + kGap;
    // Below when it fits, else above. Above is not checked, but fitted then pulls it down to the
    // screen's top.
    const int y =
        below + tip.height() <= screen.bottom() + 1 ? below : badge.top() - kGap - tip.height();
    return fitted(badge.left(), y);
}

StatusFetcher::StatusFetcher(Settings settings, QObject* parent)
    : QThread(parent), settings_(std::move(settings)) {}

StatusFetcher::~StatusFetcher() {
    // stop() before wait(), or the thread could sit out a whole interval.
    stop();
    wait();
}

void StatusFetcher::stop() {
    {
        // The flag is set under the mutex so run cannot check the predicate, miss this
        // notification and then wait the full interval.
        const std::lock_guard lock(mutex_);
        stop_requested_ = true;
    }
    wake_.notify_all();
}

ServerStatus StatusFetcher::poll() {
    try {
        // Passing the flag lets fetch_document abandon a request once stop() is called.
        const FetchReply reply = fetch_document(settings_.url, settings_.fetch, &stop_requested_);
        // Any reply other than status 200 is the failure record, without parsing the body.
        return reply.status == 200 ? parse_status_reply(reply.body) : ServerStatus{};
    } catch (const std::exception& error) {
        // Errors while stopping, such as an abandoned request, are not logged.
        if (!stop_requested_) {
            std::cout << "Status fetch error: " << error.what() << std::endl;
        }
        return ServerStatus{};
    }
}

void StatusFetcher::run() {
    std::unique_lock lock(mutex_);
    while (!stop_requested_) {
        // The lock is released during the request, so stop() is not blocked behind a slow fetch.
        lock.unlock();
        const ServerStatus status = poll();
        lock.lock();
        // A status fetched while stop() was running is discarded.
        if (stop_requested_) {
            break;
        }
        // Emitted under the lock: once stop() has returned, nothing more is posted.
        Q_EMIT status_updated(status);
        // The predicate returns early on stop and guards against spurious wakeups.
        wake_.wait_for(lock, settings_.interval, [this] { return stop_requested_.load(); });
    }
}

}  // namespace vardeen::ui
