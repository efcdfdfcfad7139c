#pragma once
// LZMA decompression of both containers, the xz format and the older LZMA-alone format,
// told apart by their headers.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace support {

class LzmaError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The most memory a decoder may take. The data's header names what it needs (mostly the
// dictionary): real files ask for at most 64 MiB; a header asking for more fails at once.
inline constexpr std::uint64_t kLzmaMemoryLimit = 256ULL * 1024 * 1024;

// Streaming decoder: feed compressed pieces, receive decoded pieces through `sink`.
class LzmaDecoder {
  public:
    using Sink = std::function<void(std::string_view decoded)>;

    explicit LzmaDecoder(std::uint64_t memory_limit = kLzmaMemoryLimit);
    ~LzmaDecoder();
    LzmaDecoder(const LzmaDecoder&) = delete;
    LzmaDecoder& operator=(const LzmaDecoder&) = delete;

    // Throws LzmaError on data that is not LZMA, is corrupt or needs more than the memory limit.
    void feed(std::string_view compressed, const Sink& sink);
    // Ends the input. Throws LzmaError when the data broke off before its end.
    void finish(const Sink& sink);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole input decoded at once. Throws SizeLimitExceeded (stream_check.hpp) once the output
// passes `max_size`, so a small bomb cannot take the memory.
std::string lzma_decompress(std::string_view compressed,
                            std::uint64_t max_size = 64ULL * 1024 * 1024);

}  // namespace support
