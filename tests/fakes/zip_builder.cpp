/*
 * Produces ZIP archives in memory whose bytes do not vary between runs: members stored
 * uncompressed in the given order, each with a fixed modification time and Unix attributes built
 * from its mode. The archive is written into an initially empty buffer source that is kept alive
 * past zip_close and then read back as a string.
 */
#include "fakes/zip_builder.hpp"

#include <mutex>
#include <stdexcept>
#include <string>

#include <zip.h>

namespace fakes {

std::string zip_bytes(const std::vector<ZipMember>& members) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty buffer with nothing to free; ZIP_TRUNCATE below starts a new archive in it.
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (source == nullptr) {
        throw std::runtime_error("zip builder: buffer");
    }
    zip_t* archive = nullptr;
    {
        // libzip computes two masks on its first open without a lock; a thread that sees one of
        // them filled and the other not takes the buffer for read-only and refuses to write.
        // The mirror builds its jars on several threads at once.
        static std::mutex first_open;
        const std::lock_guard lock(first_open);
        archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    }
    if (archive == nullptr) {
        zip_source_free(source);
        throw std::runtime_error(std::string("zip builder: open: ") + zip_error_strerror(&error));
    }
    // Extra reference so zip_close leaves the source, and the archive bytes it receives, for the
    // read below.
    zip_source_keep(source);
    for (const ZipMember& member : members) {
        if (member.name.ends_with('/')) {
            const zip_int64_t folder = zip_dir_add(archive, member.name.c_str(), ZIP_FL_ENC_UTF_8);
            if (folder < 0) {
                throw std::runtime_error("zip builder: add " + member.name);
            }
            // Folders get the same fixed time but keep libzip's default attributes.
            zip_file_set_mtime(archive, static_cast<zip_uint64_t>(folder), 1420070400, 0);
            continue;
        }
        // Not copied: member.data must outlive zip_close, which holds because members is borrowed
        // for the whole call.
        zip_source_t* data = zip_source_buffer(archive, member.data.data(), member.data.size(), 0);
        const zip_int64_t index =
            zip_file_add(archive, member.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(data);
            throw std::runtime_error("zip builder: add " + member.name);
        }
        const auto at = static_cast<zip_uint64_t>(index);
        // Stored without compression so the bytes do not depend on the compressor.
        zip_set_file_compression(archive, at, ZIP_CM_STORE, 0);
        zip_file_set_mtime(archive, at, 1420070400, 0);
        // File-type and permission bits go into the upper 16 bits of the external attributes, as
        // Unix-made archives store them; for example mode 0755 marks the member executable.
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                         (0100000u | member.mode) << 16);
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(source);
        throw std::runtime_error("zip builder: close");
    }
    std::string bytes;
    // If the source cannot be reopened, the result is an empty string.
    if (zip_source_open(source) == 0) {
        char buffer[65536];
        zip_int64_t n = 0;
        while ((n = zip_source_read(source, buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        zip_source_close(source);
    }
    zip_source_free(source);
    return bytes;
}

}  // namespace fakes
