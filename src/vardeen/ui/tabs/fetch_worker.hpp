#pragma once
// The base of the tabs' one-shot fetch workers: one GET of one address on a thread of its own,
// stoppable from the window thread; once stop() has returned, the worker reports nothing more.
// A subclass declares its own result signal and emits it through report(); it touches no widget.

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <QThread>

#include "vardeen/ui/tabs/fetch.hpp"

namespace vardeen::ui {

class FetchWorker : public QThread {
  public:
    FetchWorker(std::string url, FetchOptions options, QObject* parent = nullptr);
    ~FetchWorker() override;

    // Abandons the request; nothing is reported after it returns. Any thread.
    void stop();
    // stop(), then waits for the thread. Subclasses call it from their destructors.
    void stop_and_wait();

    const std::string& url() const { return url_; }

  protected:
    // The reply, or none after a transport failure, a time-out, an oversized body or stop().
    std::optional<FetchReply> fetch();
    // The same for another address.
    std::optional<FetchReply> fetch(const std::string& url);
    // The document parse() makes of a 200 answer; an empty one for anything else (no answer,
    // another status, a body parse() refuses by throwing).
    template <typename Parse>
    auto fetch_parsed(Parse&& parse) -> decltype(parse(std::string())) {
        if (const auto reply = fetch(); reply && reply->status == 200) {
            try {
                return parse(reply->body);
            } catch (const std::exception&) {
            }
        }
        return {};
    }
    bool stopped() const { return stop_requested_; }
    // Runs `emit_result` unless stop() was called; stop() waits for a report that is running.
    void report(const std::function<void()>& emit_result);

  private:
    const std::string url_;
    const FetchOptions options_;
    std::atomic<bool> stop_requested_{false};
    std::mutex mutex_;
};

// The address to request for a catalogue's `address`, with blanks and the other characters a
// browser encodes percent-encoded and a host of another script in its ASCII form, when it is an
// absolute http or https address; nullopt for anything else. The workers and downloads fetch
// nothing else.
std::optional<std::string> web_address(const QString& address);

}  // namespace vardeen::ui
