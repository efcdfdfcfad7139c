#pragma once
// Checks fed with a byte stream while it passes (a download's body, a decoder's output, an
// answer kept in memory). A check refuses the stream by throwing: at once from update(), or from
// finish() once the stream has ended.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace support {

class StreamCheck {
  public:
    virtual ~StreamCheck() = default;
    virtual void update(std::string_view bytes) = 0;
    virtual void finish() {}
};

// More bytes came than a bound allowed.
class SizeLimitExceeded : public std::runtime_error {
  public:
    SizeLimitExceeded(const std::string& subject, std::uint64_t limit);
    std::uint64_t limit() const noexcept { return limit_; }

  private:
    std::uint64_t limit_;
};

// Refuses the stream as soon as more than `limit` bytes have passed. `subject` names the stream
// in the error text ("The answer from https://…").
class SizeLimit final : public StreamCheck {
  public:
    SizeLimit(std::uint64_t limit, std::string subject);
    // Throws SizeLimitExceeded once the total passes the limit.
    void update(std::string_view bytes) override;
    // Throws SizeLimitExceeded when `announced` bytes could not pass (an announced length).
    void expect(std::uint64_t announced) const;

    std::uint64_t count() const noexcept { return count_; }
    std::uint64_t limit() const noexcept { return limit_; }

  private:
    std::uint64_t limit_;
    std::uint64_t count_ = 0;
    std::string subject_;
};

}  // namespace support
