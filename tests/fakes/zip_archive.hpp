#pragma once
// ZIP archives made at test time (libzip): jars, installer archives, modpacks.
//
//   fakes::write_zip(dir / "pack.mrpack", {{"modrinth.index.json", index},
//                                          {"overrides/config/a.txt", "a"}});
//
// Members are stored in the given order; a name ending in "/" is a folder entry; `link` records
// the member with Unix attributes as a symbolic link whose target is `content`.

#include <filesystem>
#include <string>
#include <vector>

namespace fakes {

struct ZipEntry {
    std::string name;
    std::string content;
    bool link = false;
};

// The archive's bytes; `base` (an archive's bytes) keeps its members first, a member of the same
// name is replaced.
std::string make_zip(const std::vector<ZipEntry>& entries, const std::string& base = {});

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries,
               const std::string& base = {});

}  // namespace fakes
