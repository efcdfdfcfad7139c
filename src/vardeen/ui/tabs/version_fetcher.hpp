#pragma once
// The one-shot worker that fetches the backend's version list.

#include <atomic>
#include <mutex>
#include <string>

#include <QStringList>
#include <QThread>

#include "vardeen/ui/tabs/fetch.hpp"

namespace vardeen::ui {

class VersionFetcher : public QThread {
    Q_OBJECT

  public:
    // `url`: the backend's "/versions.json".
    VersionFetcher(std::string url, FetchOptions options, QObject* parent = nullptr);
    // Stops and waits.
    ~VersionFetcher() override;

    // Abandons the request; nothing is reported after it returns. Any thread.
    void stop();

  Q_SIGNALS:
    // The worker's one result, emitted once: the listed ids, empty after any failure. (The
    // thread's own end notification stays QThread::finished().)
    void finished(const QStringList& versions);

  protected:
    void run() override;

  private:
    const std::string url_;
    const FetchOptions options_;
    std::atomic<bool> stop_requested_{false};
    std::mutex mutex_;
};

}  // namespace vardeen::ui
