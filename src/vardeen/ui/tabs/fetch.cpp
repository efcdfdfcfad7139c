/*
 * Fetches one document with a streamed GET. Chunks are appended to the body under a size bound,
 * and an optional cancel flag is polled during the transfer. ListCap counts a list's entries as
 * kept or dropped against a bound, and logs the dropped ones once.
 */
#include "vardeen/ui/tabs/fetch.hpp"

#include <stdexcept>

#include "support/http.hpp"
#include "vardeen/logging.hpp"

namespace vardeen::ui {

FetchReply fetch_document(const std::string& url, const FetchOptions& options,
                          const std::atomic<bool>* cancel) {
    support::http::Session session(options.session);
    FetchReply reply;
    support::http::StreamHandlers handlers;
    handlers.on_data = [&](std::string_view chunk) {
        // The bound is checked before appending, so the body never exceeds body_limit. With a 4
        // MiB limit, exactly 4 MiB passes and one byte more throws mid-transfer.
        if (reply.body.size() + chunk.size() > options.body_limit) {
            throw std::length_error("the document at " + support::http::address_for_text(url) +
                                    " is larger than " + std::to_string(options.body_limit) +
                                    " bytes");
        }
        reply.body.append(chunk);
    };
    if (cancel != nullptr) {
        // A flag that is already set ends the fetch before any connection is made.
        if (cancel->load()) {
            throw support::http::TransferStopped();
        }
        handlers.should_stop = [cancel] { return cancel->load(); };
    }
    const support::http::Timeouts timeouts{options.timeout, options.timeout};
    reply.status =
        session.stream_get(url, handlers, timeouts, {{"User-Agent", kBrowserUserAgent}}).status;
    return reply;
}

bool ListCap::admit() {
    // Equality is enough because kept_ grows one at a time up to most_. With most_ 0, every entry
    // is dropped.
    if (kept_ == most_) {
        ++dropped_;
        return false;
    }
    ++kept_;
    return true;
}

void ListCap::report() const {
    if (dropped_ > 0) {
        logging::write(logging::Level::warning, std::string(list_) + ": the first " +
                                                    std::to_string(kept_) + " entries are shown, " +
                                                    std::to_string(dropped_) +
                                                    " more were dropped");
    }
}

}  // namespace vardeen::ui
