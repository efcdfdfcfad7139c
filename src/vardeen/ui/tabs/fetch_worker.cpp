/*
 * Runs one GET per worker thread through fetch_document, handing it the atomic stop flag so a
 * running request can be abandoned; any exception becomes an empty reply. stop() and report() take
 * the same mutex, so after stop() returns no report starts, and a report already running finishes
 * first. web_address checks and encodes an address before anything fetches it.
 */
#include "vardeen/ui/tabs/fetch_worker.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include <QUrl>

#include "support/http.hpp"

namespace vardeen::ui {

FetchWorker::FetchWorker(std::string url, FetchOptions options, QObject* parent)
    : QThread(parent), url_(std::move(url)), options_(std::move(options)) {}

FetchWorker::~FetchWorker() {
    // Raises the stop flag first, so a fetch watching it can end, then waits for the thread before
    // the object goes.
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
        // Passing the flag's address lets fetch_document see a stop() made on another thread
        // mid-request.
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
    // The host is left to the toolkit, which writes one of another script in its ASCII form as a
    // browser does (percent-encoded, it would be no host at all); the rest is percent-encoded.
    const std::string text = address.toStdString();
    const std::size_t separator = text.find("://");
    if (separator == std::string::npos) {
        return std::nullopt;
    }
    const std::size_t rest = std::min(text.find_first_of("/?#", separator + 3), text.size());
    const std::string encoded_rest = support::http::browser_encoded(text.substr(rest));
    const QUrl url(QString::fromStdString(text.substr(0, rest) + encoded_rest), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool usable = url.isValid() &&
                        (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
                        !url.host().isEmpty();
    if (!usable) {
        return std::nullopt;
    }
    // Rebuilt from parts: the scheme as typed, the authority fully encoded, then the rest as
    // encoded above.
    return text.substr(0, separator + 3) + url.authority(QUrl::FullyEncoded).toStdString() +
           encoded_rest;
}

}  // namespace vardeen::ui
