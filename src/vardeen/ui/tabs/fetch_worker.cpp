#include "vardeen/ui/tabs/fetch_worker.hpp"

#include <exception>
#include <utility>

#include <QUrl>

#include "support/http.hpp"

namespace vardeen::ui {

FetchWorker::FetchWorker(std::string url, FetchOptions options, QObject* parent)
    : QThread(parent), url_(std::move(url)), options_(std::move(options)) {}

FetchWorker::~FetchWorker() {
    stop_and_wait();
}

void FetchWorker::stop() {
    const std::lock_guard lock(mutex_);
    stop_requested_ = true;
}

void FetchWorker::stop_and_wait() {
    stop();
    wait();
}

std::optional<FetchReply> FetchWorker::fetch() {
    return fetch(url_);
}

std::optional<FetchReply> FetchWorker::fetch(const std::string& url) {
    try {
        return fetch_document(url, options_, &stop_requested_);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void FetchWorker::report(const std::function<void()>& emit_result) {
    const std::lock_guard lock(mutex_);
    if (!stop_requested_) {
        emit_result();
    }
}

std::optional<std::string> web_address(const QString& address) {
    std::string encoded = support::http::browser_encoded(address.toStdString());
    const QUrl url(QString::fromStdString(encoded), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool usable = url.isValid() &&
                        (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
                        !url.host().isEmpty();
    return usable ? std::optional<std::string>(std::move(encoded)) : std::nullopt;
}

}  // namespace vardeen::ui
