#include "support/lzma.hpp"

#include "support/stream_check.hpp"

#include <array>
#include <cstdint>

#include <lzma.h>

namespace support {

namespace {

std::string describe(lzma_ret code) {
    switch (code) {
        case LZMA_FORMAT_ERROR:
            return "the data is not in the xz or LZMA format";
        case LZMA_OPTIONS_ERROR:
            return "the data uses unsupported compression options";
        case LZMA_DATA_ERROR:
            return "the compressed data is corrupt";
        case LZMA_BUF_ERROR:
            return "the compressed data ended before the end-of-stream marker was reached";
        case LZMA_MEM_ERROR:
            return "out of memory";
        default:
            return "decoder error " + std::to_string(static_cast<int>(code));
    }
}

std::string mebibytes(std::uint64_t bytes) {
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

}  // namespace

struct LzmaDecoder::State {
    lzma_stream stream = LZMA_STREAM_INIT;
    std::uint64_t memory_limit = 0;
    bool ended = false;
    // Decoded pieces pass through here; kept for the decoder's life, and never cleared (every
    // byte handed on was written by the decoder first).
    std::array<std::uint8_t, 65536> buffer;
    ~State() { lzma_end(&stream); }

    void run(std::string_view input, lzma_action action, const Sink& sink) {
        stream.next_in = reinterpret_cast<const std::uint8_t*>(input.data());
        stream.avail_in = input.size();
        for (;;) {
            stream.next_out = buffer.data();
            stream.avail_out = buffer.size();
            const lzma_ret code = lzma_code(&stream, action);
            const std::size_t produced = buffer.size() - stream.avail_out;
            if (produced > 0 && sink) {
                sink(std::string_view(reinterpret_cast<const char*>(buffer.data()), produced));
            }
            if (code == LZMA_STREAM_END) {
                ended = true;
                return;
            }
            if (code == LZMA_MEMLIMIT_ERROR) {
                throw LzmaError(
                    "LZMA decoding failed: the data needs " + mebibytes(lzma_memusage(&stream)) +
                    " of memory to decode, more than the limit of " + mebibytes(memory_limit));
            }
            if (code != LZMA_OK) {
                throw LzmaError("LZMA decoding failed: " + describe(code));
            }
            if (action == LZMA_RUN && stream.avail_in == 0 && stream.avail_out > 0) {
                return;  // everything consumed; wait for more input
            }
            if (action == LZMA_FINISH && produced == 0 && stream.avail_in == 0) {
                throw LzmaError("LZMA decoding failed: " + describe(LZMA_BUF_ERROR));
            }
        }
    }
};

LzmaDecoder::LzmaDecoder(std::uint64_t memory_limit) : state_(std::make_unique<State>()) {
    state_->memory_limit = memory_limit;
    // Concatenated xz streams decode as one, as the format allows.
    const lzma_ret code = lzma_auto_decoder(&state_->stream, memory_limit, LZMA_CONCATENATED);
    if (code != LZMA_OK) {
        throw LzmaError("LZMA decoder could not start: " + describe(code));
    }
}

LzmaDecoder::~LzmaDecoder() = default;

void LzmaDecoder::feed(std::string_view compressed, const Sink& sink) {
    if (state_->ended) {
        if (!compressed.empty()) {
            throw LzmaError("LZMA decoding failed: data after the end of the stream");
        }
        return;
    }
    if (compressed.empty()) {
        return;  // liblzma counts a call without input as a stall
    }
    state_->run(compressed, LZMA_RUN, sink);
}

void LzmaDecoder::finish(const Sink& sink) {
    if (!state_->ended) {
        state_->run({}, LZMA_FINISH, sink);
    }
}

std::string lzma_decompress(std::string_view compressed, std::uint64_t max_size) {
    std::string out;
    LzmaDecoder decoder;
    SizeLimit limit(max_size, "The decoded data");
    const auto append = [&](std::string_view piece) {
        limit.update(piece);
        out.append(piece);
    };
    decoder.feed(compressed, append);
    decoder.finish(append);
    return out;
}

}  // namespace support
