#pragma once
// The tabs' own fetches of public documents: one plain GET outside the backend client, with a
// browser User-Agent as its only header of its own, a per-wait time-out, a bound on the body and
// a flag that abandons the request from another thread; and what a list from them may cost.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "support/http.hpp"

namespace vardeen::ui {

inline constexpr char kBrowserUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

struct FetchOptions {
    support::http::SessionOptions session;  // CA bundle; no default headers
    // For making the connection and for each wait for data.
    std::chrono::milliseconds timeout{std::chrono::seconds(5)};
    // A longer body is a failure.
    std::size_t body_limit = 4 * 1024 * 1024;
};

struct FetchReply {
    long status = 0;
    std::string body;  // only for status 200
};

// GET `url`. Throws support::http::TransportError on a transport failure or a time-out,
// support::http::TransferStopped once `cancel` (may be null) is set, and std::length_error for a
// body over the limit.
FetchReply fetch_document(const std::string& url, const FetchOptions& options,
                          const std::atomic<bool>* cancel);

// Every entry of a list from the network becomes widgets, so each list keeps only its first
// entries, up to a bound far above what a real one holds; the document's length then costs no
// more than such a list. This counts what a list keeps and leaves out.
class ListCap {
  public:
    ListCap(std::string_view list, std::size_t most) : list_(list), most_(most) {}

    // True, counting the entry as kept, while the list has room for it; false, counting it as
    // dropped, once the list is full.
    bool admit();

    // Logs the entries left out, if any: a warning naming the list, how many are shown and how
    // many were dropped.
    void report() const;

  private:
    std::string_view list_;
    std::size_t most_;
    std::size_t kept_ = 0;
    std::size_t dropped_ = 0;
};

}  // namespace vardeen::ui
