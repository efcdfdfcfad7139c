#include <cstdint>

#include <lzma.h>
#include <zip.h>

#include <gtest/gtest.h>

#include "support/lzma.hpp"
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

std::string encode(const std::string& plain, bool xz) {
    lzma_stream stream = LZMA_STREAM_INIT;
    if (xz) {
        EXPECT_EQ(lzma_easy_encoder(&stream, 6, LZMA_CHECK_CRC64), LZMA_OK);
    } else {
        lzma_options_lzma options;
        lzma_lzma_preset(&options, 6);
        EXPECT_EQ(lzma_alone_encoder(&stream, &options), LZMA_OK);
    }
    std::string out(plain.size() + 4096, '\0');
    stream.next_in = reinterpret_cast<const std::uint8_t*>(plain.data());
    stream.avail_in = plain.size();
    stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream.avail_out = out.size();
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
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
    EXPECT_THROW(support::lzma_decompress(damaged), support::LzmaError);
    const std::string alone = encode("short", false);
    EXPECT_THROW(support::lzma_decompress(alone.substr(0, alone.size() - 3)), support::LzmaError);
}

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
    zip.extract_to("overrides/options.txt", dir / "options.txt");
    EXPECT_EQ(test_support::read_text(dir / "options.txt"), big);

    try {
        zip.read("version.json");
        FAIL() << "no error";
    } catch (const support::ZipMemberNotFound& error) {
        EXPECT_STREQ(error.what(), "There is no item named 'version.json' in the archive");
    }
    EXPECT_THROW(zip.extract_to("version.json", dir / "version.json"), support::ZipMemberNotFound);
    EXPECT_FALSE(std::filesystem::exists(dir / "version.json"));
}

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
