/*
 * Builds ZIP archives in memory with libzip, optionally starting from an existing archive's bytes,
 * and can write them to disk. make_zip copies the base into a buffer source, opens an archive over
 * it, adds each entry as a folder, file or symbolic link, and closes the archive so libzip writes
 * the result back into that same source, which is then read out as a string. write_zip only saves
 * that string. Any failure throws std::runtime_error carrying libzip's error text.
 */
#include "fakes/zip_archive.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include <sys/stat.h>
#include <zip.h>

#include "test_paths.hpp"

namespace fakes {

namespace {

// Falls back to "unknown" when no libzip error object is at hand.
[[noreturn]] void fail(const std::string& what, zip_error_t* error) {
    const std::string reason = error != nullptr ? zip_error_strerror(error) : "unknown";
    throw std::runtime_error("test archive: " + what + ": " + reason);
}

std::string read_source(zip_source_t* source) {
    std::string bytes;
    // After zip_close the source holds the rewritten archive, so it is reopened and read in 64 KiB
    // chunks until a read returns no more bytes.
    if (zip_source_open(source) != 0) {
        fail("reopen", zip_source_error(source));
    }
    char buffer[65536];
    zip_int64_t n = 0;
    while ((n = zip_source_read(source, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    zip_source_close(source);
    return bytes;
}

}  // namespace

std::string make_zip(const std::vector<ZipEntry>& entries, const std::string& base) {
    zip_error_t error;
    zip_error_init(&error);
    // The source owns (and frees) what it starts from: libzip lets go of it once rewritten.
    void* start = nullptr;
    if (!base.empty()) {
        // Allocated with malloc because the buffer source releases it with free(); an empty base
        // leaves start null with size zero.
        start = std::malloc(base.size());
        if (start == nullptr) {
            throw std::bad_alloc();
        }
        std::memcpy(start, base.data(), base.size());
    }
    zip_source_t* source = zip_source_buffer_create(start, base.size(), 1, &error);
    if (source == nullptr) {
        std::free(start);
        fail("buffer", &error);
    }
    // Without a base there is nothing to read, so a new archive is started; with one, its members
    // are kept and the entries are added after them.
    zip_t* archive = zip_open_from_source(source, base.empty() ? ZIP_TRUNCATE : 0, &error);
    if (archive == nullptr) {
        // A failed open leaves the source with this function, so it is freed here.
        zip_source_free(source);
        fail("open", &error);
    }
    // zip_close would otherwise free the source together with the archive; this extra reference
    // keeps it, and the written bytes in it, for read_source.
    zip_source_keep(source);
    for (const ZipEntry& entry : entries) {
        zip_int64_t index = -1;
        if (entry.name.ends_with('/')) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* member =
                zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            index = member == nullptr ? -1
                                      : zip_file_add(archive, entry.name.c_str(), member,
                                                     ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // A rejected add does not take the member source, so it is freed here.
            if (index < 0 && member != nullptr) {
                zip_source_free(member);
            }
        }
        if (index < 0) {
            fail("add " + entry.name, zip_get_error(archive));
        }
        if (entry.link) {
            // Symbolic-link type with all permission bits, shifted into the upper 16 bits where
            // Unix-made archives keep the mode; the entry's content becomes the link target.
            const zip_uint32_t attributes = static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16;
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_UNIX, attributes);
        }
    }
    if (zip_close(archive) != 0) {
        // The error text is copied before zip_discard frees the archive that owns it.
        zip_error_t* reason = zip_get_error(archive);
        const std::string text = zip_error_strerror(reason);
        zip_discard(archive);
        // Drops the reference taken by zip_source_keep.
        zip_source_free(source);
        throw std::runtime_error("test archive: close: " + text);
    }
    std::string bytes = read_source(source);
    zip_source_free(source);
    return bytes;
}

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries,
               const std::string& base) {
    test_support::write_text(path, make_zip(entries, base));
}

}  // namespace fakes
