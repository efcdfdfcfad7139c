/*
 * Reads ZIP archives through libzip. The constructor opens the file read-only and keeps the handle
 * in Archive, whose locate turns a name into an index and whose stream feeds a member in 64 KiB
 * pieces. read collects those pieces under a SizeLimit, and extract_to writes them into a
 * PendingFile. extract_all unpacks a whole archive by combining names, safe_member_path,
 * extract_to and unix_mode. members adds each entry's size and, from Unix attributes, whether it
 * is a symbolic link.
 */
#include "support/zip.hpp"

#include <algorithm>
#include <functional>

#include <sys/stat.h>
#include <zip.h>

#include "support/files.hpp"
#include "support/stop_scope.hpp"
#include "support/stream_check.hpp"
#include "support/text.hpp"

namespace support {

namespace {

// libzip may give no text for an error; the fixed phrase keeps messages from being built from a
// null pointer.
std::string error_text(zip_error_t* error) {
    const char* text = zip_error_strerror(error);
    return text != nullptr ? text : "unknown error";
}

}  // namespace

ZipMemberNotFound::ZipMemberNotFound(std::string_view name)
    : ZipError("There is no item named '" + std::string(name) + "' in the archive") {}

struct ZipReader::Archive {
    zip_t* zip = nullptr;
    // zip_discard closes the handle without writing anything back, matching the read-only open.
    // The constructor leaves zip null on failure, hence the check.
    ~Archive() {
        if (zip != nullptr) {
            zip_discard(zip);
        }
    }

    // A missing name, like any negative index from libzip, becomes ZipMemberNotFound, so callers
    // need no index checks.
    zip_uint64_t locate(std::string_view name) const {
        const std::string key(name);
        const zip_int64_t index = zip_name_locate(zip, key.c_str(), ZIP_FL_ENC_GUESS);
        if (index < 0) {
            throw ZipMemberNotFound(name);
        }
        return static_cast<zip_uint64_t>(index);
    }

    // Feeds the member's bytes to `sink` in pieces.
    void stream(std::string_view name, const std::function<void(std::string_view)>& sink) const {
        const zip_uint64_t index = locate(name);
        zip_file_t* const file = zip_fopen_index(zip, index, 0);
        if (file == nullptr) {
            throw ZipError("cannot read '" + std::string(name) +
                           "': " + error_text(zip_get_error(zip)));
        }
        // Closes the member on every exit from stream, including an exception thrown by the sink
        // or by a failed read.
        struct Closer {
            zip_file_t* file;
            ~Closer() { zip_fclose(file); }
        } const closer{file};
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
            if (got < 0) {
                throw ZipError("cannot read '" + std::string(name) +
                               "': " + error_text(zip_file_get_error(file)));
            }
            // A read of zero bytes marks the end of the member; an empty member ends on the first
            // read without calling sink.
            if (got == 0) {
                return;
            }
            sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        }
    }
};

ZipReader::ZipReader(const std::filesystem::path& path)
    : path_(path), archive_(std::make_unique<Archive>()) {
    int code = 0;
    archive_->zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (archive_->zip == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string reason = error_text(&error);
        zip_error_fini(&error);
        throw ZipError("cannot open ZIP archive " + path.string() + ": " + reason);
    }
}

ZipReader::~ZipReader() = default;

std::vector<std::string> ZipReader::names() const {
    const zip_int64_t count = zip_get_num_entries(archive_->zip, 0);
    std::vector<std::string> out;
    // A negative count (libzip's failure value) reserves nothing, and the loop below then does not
    // run, giving an empty list.
    out.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name =
            zip_get_name(archive_->zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (name == nullptr) {
            throw ZipError("cannot read the member list of " + path_.string() + ": " +
                           error_text(zip_get_error(archive_->zip)));
        }
        out.emplace_back(name);
    }
    return out;
}

std::vector<ZipMember> ZipReader::members() const {
    const zip_int64_t count = zip_get_num_entries(archive_->zip, 0);
    std::vector<ZipMember> out;
    out.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(std::max<zip_int64_t>(count, 0));
         ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        const char* name = zip_get_name(archive_->zip, index, ZIP_FL_ENC_GUESS);
        if (name == nullptr || zip_stat_index(archive_->zip, index, 0, &stat) != 0) {
            throw ZipError("cannot read the member list of " + path_.string() + ": " +
                           error_text(zip_get_error(archive_->zip)));
        }
        ZipMember member;
        member.name = name;
        // A member whose directory entry lacks a size is reported as 0 bytes.
        member.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive_->zip, index, 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX) {
            // The upper 16 bits of Unix external attributes hold the st_mode value; masking with
            // S_IFMT isolates the file type.
            member.is_link = ((attributes >> 16) & S_IFMT) == S_IFLNK;
        }
        out.push_back(std::move(member));
    }
    return out;
}

std::string ZipReader::member_text(std::string_view name) const {
    return "member '" + std::string(name) + "' of " + path_.string();
}

bool ZipReader::contains(std::string_view name) const {
    const std::string key(name);
    return zip_name_locate(archive_->zip, key.c_str(), ZIP_FL_ENC_GUESS) >= 0;
}

std::string ZipReader::read(std::string_view name, std::uint64_t max_size) const {
    SizeLimit limit(max_size, "The " + member_text(name));
    zip_stat_t stat;
    zip_stat_init(&stat);
    // When the archive declares a size, expect refuses an oversized member before any byte is
    // inflated; otherwise update catches it piece by piece.
    if (zip_stat_index(archive_->zip, archive_->locate(name), 0, &stat) == 0 &&
        (stat.valid & ZIP_STAT_SIZE) != 0) {
        limit.expect(stat.size);
    }
    std::string out;
    archive_->stream(name, [&](std::string_view piece) {
        limit.update(piece);
        out.append(piece);
    });
    return out;
}

void ZipReader::extract_to(std::string_view name, const std::filesystem::path& target) const {
    // The index is discarded: the call only throws ZipMemberNotFound before a PendingFile exists.
    archive_->locate(name);  // fail before creating anything
    PendingFile file(target);
    // A large member (a runtime's module image) may take seconds: a stop ends it between pieces.
    archive_->stream(name, [&file](std::string_view piece) {
        // Checked before each piece, so a stop throws from inside stream and the file is never
        // committed.
        throw_if_stopped();
        file.write(piece);
    });
    file.commit(false);
}

std::filesystem::path safe_member_path(std::string name, bool windows) {
    if (windows) {
        replace_all(name, "\\", "/");
        // A drive prefix such as "C:" is recognised only as the first two characters.
        if (name.size() >= 2 && name[1] == ':') {
            name.erase(0, 2);
        }
    }
    std::filesystem::path relative;
    for (std::string part : split(name, '/')) {
        if (windows) {
            for (char& c : part) {
                if (std::string_view(":<>|\"?*").find(c) != std::string_view::npos) {
                    c = '_';
                }
            }
            while (!part.empty() && part.back() == '.') {
                part.pop_back();
            }
        }
        // ".." parts are dropped, not resolved: with `windows`, "C:\a\..\b:c." becomes "a/b_c". A
        // part made only of dots ends empty and is skipped.
        if (part.empty() || part == "." || part == "..") {
            continue;
        }
        relative /= part;
    }
    return relative;
}

std::optional<unsigned> ZipReader::unix_mode(std::string_view name) const {
    const zip_uint64_t index = archive_->locate(name);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_->zip, index, 0, &system, &attributes) != 0 ||
        system != ZIP_OPSYS_UNIX) {
        return std::nullopt;
    }
    // The value keeps the file-type bits as well as the permissions, e.g. 0100755 for a regular
    // executable, so callers mask what they need.
    return attributes >> 16;
}

void ZipReader::extract_all(const std::filesystem::path& folder, bool windows) const {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    for (const std::string& name : names()) {
        throw_if_stopped();
        const fs::path relative = safe_member_path(name, windows);
        // Names made only of root, dot or empty parts, such as "/" or "../", map to nothing and
        // are skipped.
        if (relative.empty()) {
            continue;
        }
        const fs::path target = folder / relative;
        // Folder entries are recognised by the trailing "/" of the stored name, not of the
        // sanitised path.
        if (name.ends_with('/')) {
            fs::create_directories(target);
            continue;
        }
        fs::create_directories(target.parent_path());
        extract_to(name, target);
        // 0170000 and 0120000 are the POSIX file-type mask and symbolic-link type, so links keep
        // default permissions. Other members get only the low nine bits, e.g. 0100755 becomes
        // 0755, which drops setuid, setgid and sticky bits.
        if (const auto mode = unix_mode(name); mode && (*mode & 0170000) != 0120000) {
            fs::permissions(target, static_cast<fs::perms>(*mode & 0777),
                            fs::perm_options::replace);
        }
    }
}

}  // namespace support
