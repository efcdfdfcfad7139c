#pragma once
// Finds the Java installations of this machine and describes them.
//
// A Java home is a folder whose `bin` holds the Java executable. Describing one runs that
// executable once with "-showversion" and reads the banner it writes to standard error.
// Paths handed back are texts written with the running system's separator.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

// Describes the Java home `path`. Throws InvalidValueError ("<executable> was not found") when
// the home has no Java executable, std::system_error when it cannot be started, and Error when
// its banner is not the expected one (fewer than three lines, no version in the first line, not
// valid text).
JavaInformation get_java_information(const std::filesystem::path& path);

// The Java homes directly inside `path`, in the order the system lists them. Symbolic links
// and plain files are left out. A missing folder gives an empty list.
std::vector<std::string> _search_java_directory(const std::filesystem::path& path);

// The Java homes of the system's standard Java folders, then of each extra folder in order.
// Nothing is removed or reordered: a folder searched twice contributes its homes twice.
std::vector<std::string> find_system_java_versions(
    const std::optional<std::vector<std::filesystem::path>>& additional_directories = std::nullopt);

// get_java_information of every home find_system_java_versions finds; the first failure ends
// the call.
std::vector<JavaInformation> find_system_java_versions_information(
    const std::optional<std::vector<std::filesystem::path>>& additional_directories = std::nullopt);

}  // namespace rarurarez_idoredur_uri
