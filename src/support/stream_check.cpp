/*
 * SizeLimit adds up the bytes given to update and throws SizeLimitExceeded once a total would pass
 * the limit. expect checks an announced length against the bytes still allowed.
 */
#include "support/stream_check.hpp"

#include <utility>

namespace support {

SizeLimitExceeded::SizeLimitExceeded(const std::string& subject, std::uint64_t limit)
    : std::runtime_error(subject + " is larger than " + std::to_string(limit) + " bytes"),
      limit_(limit) {}

SizeLimit::SizeLimit(std::uint64_t limit, std::string subject)
    : limit_(limit), subject_(std::move(subject)) {}

void SizeLimit::update(std::string_view bytes) {
    // Comparing with the room left cannot overflow, because count_ never exceeds limit_. With
    // limit 10 and count 8, 3 more bytes exceed the room of 2, so it throws and count_ stays 8.
    if (bytes.size() > limit_ - count_) {
        throw SizeLimitExceeded(subject_, limit_);
    }
    count_ += bytes.size();
}

void SizeLimit::expect(std::uint64_t announced) const {
    // Only checks: the count is not changed.
    if (announced > limit_ - count_) {
        throw SizeLimitExceeded(subject_, limit_);
    }
}

}  // namespace support
