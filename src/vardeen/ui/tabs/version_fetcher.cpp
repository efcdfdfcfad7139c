/*
 * Runs one fetch of the version list on its own thread and reports the ids through finished().
 * stop() and the end of run() take the same mutex, so once stop() has returned no signal follows.
 */
#include "vardeen/ui/tabs/version_fetcher.hpp"

#include <exception>
#include <utility>

#include "vardeen/ui/tabs/version_list.hpp"

namespace vardeen::ui {

VersionFetcher::VersionFetcher(std::string url, FetchOptions options, QObject* parent)
    : QThread(parent), url_(std::move(url)), options_(std::move(options)) {}

VersionFetcher::~VersionFetcher() {
    stop();
    wait();
}

void VersionFetcher::stop() {
    const std::lock_guard lock(mutex_);
    stop_requested_ = true;
}

void VersionFetcher::run() {
    QStringList versions;
    try {
        const FetchReply reply = fetch_document(url_, options_, &stop_requested_);
        if (reply.status == 200) {
            for (const auto& id : parse_version_list(reply.body)) {
                versions.push_back(QString::fromStdString(id));
            }
        }
    } catch (const std::exception&) {
        // A network or parse exception reports an empty list instead of ending the thread.
        versions.clear();
    }
    // The lock orders this check against stop(). Either the emit completes before stop() returns,
    // or it never happens.
    const std::lock_guard lock(mutex_);
    if (!stop_requested_) {
        Q_EMIT finished(versions);
    }
}

}  // namespace vardeen::ui
