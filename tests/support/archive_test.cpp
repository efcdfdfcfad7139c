/*
 * Checks the support LZMA decoder and zip reader against data made here by liblzma and libzip
 * themselves, so the code under test never checks its own output. LZMA cases decode both the xz
 * and LZMA-alone containers whole and fed in pieces, reject damaged input, and stop when output or
 * decoder memory passes a bound. Hand-built headers ask for huge dictionaries to reach the memory
 * check without real data. Zip cases build archives in a temporary folder, then list, read,
 * extract, cap reads and open bad paths.
 */
#include <cstdint>

#include <lzma.h>
#include <zip.h>

#include <gtest/gtest.h>

#include "support/lzma.hpp"
#include "support/stream_check.hpp"
#include "support/zip.hpp"
#include "test_paths.hpp"

namespace {

std::string sample_text() {
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += "line " + std::to_string(i) + "\n";
    }
    return text;
}

// EXPECT rather than ASSERT, because ASSERT cannot return from a function with a result; a setup
// failure is reported and the caller's comparison then fails too.
std::string encode(const std::string& plain, bool xz) {
    lzma_stream stream = LZMA_STREAM_INIT;
    if (xz) {
        EXPECT_EQ(lzma_easy_encoder(&stream, 6, LZMA_CHECK_CRC64), LZMA_OK);
    } else {
        lzma_options_lzma options;
        lzma_lzma_preset(&options, 6);
        EXPECT_EQ(lzma_alone_encoder(&stream, &options), LZMA_OK);
    }
    // All output must fit in one call, so the buffer is the input size plus slack; tiny inputs
    // such as "short" come out larger than they went in because of container headers.
    std::string out(plain.size() + 4096, '\0');
    stream.next_in = reinterpret_cast<const std::uint8_t*>(plain.data());
    stream.avail_in = plain.size();
    stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream.avail_out = out.size();
    // LZMA_STREAM_END here means the whole stream, trailer included, fit in the buffer; total_out
    // then gives its real length.
    EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(stream.total_out);
    lzma_end(&stream);
    return out;
}

TEST(Lzma, DecodesBothContainersWholeAndInPieces) {
    const std::string plain = sample_text();
    for (const bool xz : {true, false}) {
        const std::string packed = encode(plain, xz);
        EXPECT_EQ(support::lzma_decompress(packed), plain) << (xz ? "xz" : "alone");

        std::string out;
        const auto sink = [&out](std::string_view piece) { out.append(piece); };
        support::LzmaDecoder decoder;
        // Pieces of 777 bytes fall at arbitrary points in headers and blocks, so the decoder has
        // to keep partial state between feed calls; finish releases whatever it still holds.
        for (std::size_t at = 0; at < packed.size(); at += 777) {
            decoder.feed(std::string_view(packed).substr(at, 777), sink);
        }
        decoder.finish(sink);
        EXPECT_EQ(out, plain) << (xz ? "xz" : "alone");
    }
}

TEST(Lzma, CorruptOrTruncatedDataThrows) {
    const std::string packed = encode(sample_text(), true);
    EXPECT_THROW(support::lzma_decompress(packed.substr(0, packed.size() / 2)), support::LzmaError);
    EXPECT_THROW(support::lzma_decompress(packed.substr(0, packed.size() - 1)), support::LzmaError);
    EXPECT_THROW(support::lzma_decompress("this is plain text, not compressed"),
                 support::LzmaError);
    std::string damaged = packed;
    // XOR with 0x55 flips four bits of a byte in the middle, damaging compressed data rather than
    // a header.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
    EXPECT_THROW(support::lzma_decompress(damaged), support::LzmaError);
    const std::string alone = encode("short", false);
    EXPECT_THROW(support::lzma_decompress(alone.substr(0, alone.size() - 3)), support::LzmaError);
    // Output past the bound ends the decoding (8 MiB of zeros packed into a few kilobytes).
    EXPECT_THROW(support::lzma_decompress(encode(std::string(8 << 20, '\0'), true), 1 << 20),
                 support::SizeLimitExceeded);
}

// Little-endian bytes of a 32-bit value.
std::string le32(std::uint32_t value) {
    // Lowest byte first: 0x12345678 becomes the bytes 78 56 34 12.
    std::string out;
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out;
}

// The start of an xz stream whose one LZMA2 block asks for a dictionary of (almost) 4 GiB.
std::string xz_with_huge_dictionary() {
    const std::string flags("\x00\x01", 2);  // CRC32 check
    std::string out =
        std::string(
            "\xFD"
            "7zXZ\x00",
            6) +
        flags +
        le32(lzma_crc32(reinterpret_cast<const std::uint8_t*>(flags.data()), flags.size(), 0));
    // Block header: size (12 bytes), no sizes and one filter: LZMA2 (0x21), one property byte,
    // dictionary code 40 (4 GiB - 1), padding, CRC32.
    const std::string block("\x02\x00\x21\x01\x28\x00\x00\x00", 8);
    // The block header is followed by its own CRC32, so the decoder accepts it and gets as far as
    // sizing the dictionary.
    out += block +
           le32(lzma_crc32(reinterpret_cast<const std::uint8_t*>(block.data()), block.size(), 0));
    // The 64 zero bytes give the decoder input past the header, so it must commit to the requested
    // dictionary instead of waiting for more data.
    return out + std::string(64, '\0');
}

// An LZMA-alone header asking for a 4 GiB dictionary, size unknown, then some data.
std::string alone_with_huge_dictionary() {
    // Same 64 bytes of padding as the xz case, so the header is complete before any decoding
    // starts.
    return std::string("\x5D", 1) + le32(0xFFFFFFFF) + std::string(8, '\xFF') +
           std::string(64, '\0');
}

// A rejected case must throw before any byte reaches the sink (decoded stays 0), showing the limit
// is applied while the header is read and not after output has started.
TEST(Lzma, DecoderMemoryIsBounded) {
    const std::string real = encode(sample_text(), true);  // preset 6: an 8 MiB dictionary
    const struct {
        const char* name;
        std::string data;
        std::uint64_t limit;
        bool decodes;
    } cases[] = {
        {"xz asking for a 4 GiB dictionary", xz_with_huge_dictionary(), support::kLzmaMemoryLimit,
         false},
        {"LZMA-alone asking for a 4 GiB dictionary", alone_with_huge_dictionary(),
         support::kLzmaMemoryLimit, false},
        {"real data under the default limit", real, support::kLzmaMemoryLimit, true},
        {"real data under a smaller limit", real, 1 << 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t decoded = 0;
        const auto sink = [&decoded](std::string_view piece) { decoded += piece.size(); };
        try {
            support::LzmaDecoder decoder(c.limit);
            decoder.feed(c.data, sink);
            decoder.finish(sink);
            EXPECT_TRUE(c.decodes);
            // A decoded case must yield exactly the 208890 bytes of sample_text.
            EXPECT_EQ(decoded, sample_text().size());
        } catch (const support::LzmaError& error) {
            EXPECT_FALSE(c.decodes) << error.what();
            // The message is matched in part so the memory refusal is told apart from other
            // LzmaError causes such as corrupt data.
            EXPECT_NE(std::string(error.what()).find("of memory to decode, more than the limit"),
                      std::string::npos)
                << error.what();
            EXPECT_EQ(decoded, 0u);
        }
    }
}

// Names ending in "/" become directory entries with no data. zip_source_buffer with 0 does not
// free the buffer, and libzip reads it only at zip_close, so the strings in files must outlive
// that call, which the const reference guarantees.
void make_zip(const std::filesystem::path& path,
              const std::vector<std::pair<std::string, std::string>>& files) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : files) {
        if (name.ends_with("/")) {
            ASSERT_GE(zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        ASSERT_NE(source, nullptr);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// names() returns entries in the order they were added, the directory included; contains() matches
// the full stored name, so "options.txt" is not found under "overrides/". The non-ASCII name is
// stored as UTF-8 and looked up the same way.
TEST(Zip, ListsReadsAndExtractsMembers) {
    test_support::TempDir dir;
    const std::string big(300000, 'q');
    make_zip(dir / "pack.zip", {{"modrinth.index.json", "{\"a\": 1}"},
                                {"overrides/", ""},
                                {"overrides/options.txt", big},
                                {"файл.txt", "utf8 name"}});
    const support::ZipReader zip(dir / "pack.zip");
    EXPECT_EQ(zip.names(), (std::vector<std::string>{"modrinth.index.json", "overrides/",
                                                     "overrides/options.txt", "файл.txt"}));
    EXPECT_TRUE(zip.contains("файл.txt"));
    EXPECT_FALSE(zip.contains("options.txt"));
    EXPECT_EQ(zip.read("modrinth.index.json"), "{\"a\": 1}");
    EXPECT_EQ(zip.read("файл.txt"), "utf8 name");
    // The 300000-byte member goes straight to a file and must come back whole.
    zip.extract_to("overrides/options.txt", dir / "options.txt");
    EXPECT_EQ(test_support::read_text(dir / "options.txt"), big);

    try {
        zip.read("version.json");
        FAIL() << "no error";
    } catch (const support::ZipMemberNotFound& error) {
        EXPECT_STREQ(error.what(), "There is no item named 'version.json' in the archive");
    }
    EXPECT_THROW(zip.extract_to("version.json", dir / "version.json"), support::ZipMemberNotFound);
    // A failed extraction must not leave an empty or partial file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "version.json"));
}

TEST(Zip, ReadsIntoMemoryAreCapped) {
    test_support::TempDir dir;
    make_zip(dir / "a.zip", {{"small", std::string(1000, 's')}});
    const support::ZipReader zip(dir / "a.zip");
    // The archive names the member's size, so a read too large fails before it starts.
    const struct {
        std::uint64_t cap;
        bool read;
    } cases[] = {{1000, true}, {999, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cap);
        try {
            const std::string content = zip.read("small", c.cap);
            EXPECT_TRUE(c.read);
            EXPECT_EQ(content.size(), 1000u);
        } catch (const support::SizeLimitExceeded& error) {
            EXPECT_FALSE(c.read);
            EXPECT_EQ(std::string(error.what()), "The member 'small' of " +
                                                     (dir / "a.zip").string() + " is larger than " +
                                                     std::to_string(c.cap) + " bytes");
        }
    }
}

// Both a file that is not an archive and a path that does not exist raise ZipError, and the
// message carries the path in both cases.
TEST(Zip, OpenFailureNamesThePath) {
    test_support::TempDir dir;
    test_support::write_text(dir / "not-a.zip", "plain text");
    for (const auto& path : {dir / "not-a.zip", dir / "missing.zip"}) {
        try {
            support::ZipReader zip(path);
            FAIL() << "no error for " << path;
        } catch (const support::ZipError& error) {
            EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos);
        }
    }
}

}  // namespace
