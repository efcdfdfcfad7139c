#pragma once
// Native libraries: choosing a library's native classifier for this system and unpacking
// native archives into a version's natives folder.

#include <filesystem>
#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/internal_types/record.hpp"
#include "rarurarez_idoredur_uri/internal_types/shared_types.hpp"

namespace rarurarez_idoredur_uri {

// The unpack options of a library entry: "exclude" -> member-name prefixes left out.
using NativesExtractData = RecordMap<std::vector<std::string>>;

// The classifier of the entry's native archive on this system ("${arch}" replaced by "32" or
// "64", the running program's word size), or "" when the entry has none here.
std::string get_natives(const ClientJsonLibrary& data);

// Unpacks the archive `filename` into `extract_path`, leaving out members whose names begin
// with one of `extract_data`'s "exclude" prefixes. Members always land inside the folder.
void extract_natives_file(const std::string& filename, const std::string& extract_path,
                          const NativesExtractData& extract_data);

// Unpacks every native library of an installed version into `extract_path`. Throws
// VersionNotFound when the version's document is missing.
void extract_natives(const std::string& version, const std::filesystem::path& minecraft_directory,
                     const std::filesystem::path& extract_path);

}  // namespace rarurarez_idoredur_uri
