#pragma once
// LZMA decompression of both containers, the xz format and the older LZMA-alone format,
// told apart by their headers.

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

// Streaming decoder: feed compressed pieces, receive decoded pieces through `sink`.
class LzmaDecoder {
  public:
    using Sink = std::function<void(std::string_view decoded)>;

    LzmaDecoder();
    ~LzmaDecoder();
    LzmaDecoder(const LzmaDecoder&) = delete;
    LzmaDecoder& operator=(const LzmaDecoder&) = delete;

    // Throws LzmaError on data that is not LZMA or is corrupt.
    void feed(std::string_view compressed, const Sink& sink);
    // Ends the input. Throws LzmaError when the data broke off before its end.
    void finish(const Sink& sink);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole input decoded at once.
std::string lzma_decompress(std::string_view compressed);

}  // namespace support
