/*
 * Finds Java homes in the standard folders of Windows or Linux and in extra folders, and describes
 * each one by running its java with -showversion. find_system_java_versions gathers homes through
 * _search_java_directory, which keeps the subfolders whose bin holds java or java.exe.
 * find_system_java_versions_information passes each home to get_java_information, which checks
 * that the executable exists, runs it and parses the banner it writes to standard error. The
 * system name from platform::os_facts decides which folders are searched and which executable
 * names are reported.
 */
#include "rarurarez_idoredur_uri/java_utils.hpp"

#include <cctype>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace rarurarez_idoredur_uri {
namespace {

namespace fs = std::filesystem;

bool on_windows() {
    return platform::os_facts().system == "Windows";
}

// Absolute against the working folder and lexically normalised ("." and ".." resolved).
fs::path absolute_normalised(const fs::path& path) {
    // make_preferred turns the separators into the running system's, so on Windows
    // "jdk/bin/../bin" becomes "<working folder>\jdk\bin".
    return fs::absolute(path).lexically_normal().make_preferred();
}

// The run of digits, ".", "_" and "|" quoted right after the first `version "` that has one.
std::optional<std::string> find_version(std::string_view line) {
    static constexpr std::string_view marker = "version \"";
    // If `version ""` appears, or the digits run to the end of the line without a closing quote,
    // the loop tries the next marker. Example: for `openjdk version "17.0.2"`, end stops at the
    // closing quote and "17.0.2" is returned; `java version "1.8.0_292"` gives "1.8.0_292".
    for (auto at = line.find(marker); at != std::string_view::npos;
         at = line.find(marker, at + 1)) {
        const std::size_t start = at + marker.size();
        std::size_t end = start;
        while (end < line.size() && (std::isdigit(static_cast<unsigned char>(line[end])) ||
                                     line[end] == '.' || line[end] == '_' || line[end] == '|')) {
            ++end;
        }
        if (end > start && end < line.size() && line[end] == '"') {
            return std::string(line.substr(start, end - start));
        }
    }
    return std::nullopt;
}

}  // namespace

JavaInformation get_java_information(const std::filesystem::path& path) {
    const bool windows = on_windows();
    const fs::path executable = path / "bin" / (windows ? "java.exe" : "java");
    std::error_code ignored;
    // A failing check counts as not found, so a home that cannot be read fails with the same
    // InvalidValueError.
    if (!fs::is_regular_file(executable, ignored)) {
        throw InvalidValueError(absolute_normalised(executable).string() + " was not found");
    }
    const std::string home = path.string();

    // Without the extension on every system: Windows completes the name itself.
    support::ProcessOptions options;
    options.merge_stderr = false;
    // The banner is read from standard error, kept apart from standard output so nothing else
    // mixes into it; the exit status is not looked at here.
    const auto result =
        support::run_process({(path / "bin" / "java").string(), "-showversion"}, options);
    if (!support::is_valid_utf8(result.error_output)) {
        throw Error(home + ": the Java version banner is not valid text");
    }
    const auto lines = support::split_lines(result.error_output);
    // Three lines are required although only the first and third are read: line one carries the
    // version and the "openjdk" start, line three the "64-Bit" mark.
    if (lines.size() < 3) {
        throw Error(home + ": the Java version banner has fewer than three lines");
    }
    const auto version = find_version(lines[0]);
    if (!version) {
        throw Error(home + ": no Java version in \"" + std::string(lines[0]) + "\"");
    }

    JavaInformation info;
    info.path = home;
    info.name = path.filename().string();
    info.version = *version;
    info.is_64bit = lines[2].find("64-Bit") != std::string_view::npos;
    info.openjdk = lines[0].starts_with("openjdk");
    // The executable paths are absolute, unlike info.path, which keeps `path` as given.
    const fs::path bin = absolute_normalised(path) / "bin";
    if (windows) {
        info.java_path = (bin / "java.exe").string();
        info.javaw_path = (bin / "javaw.exe").string();
    } else {
        info.java_path = (bin / "java").string();
        info.javaw_path = std::nullopt;
    }
    return info;
}

std::vector<std::string> _search_java_directory(const std::filesystem::path& path) {
    std::vector<std::string> homes;
    std::error_code ignored;
    if (!fs::is_directory(path, ignored)) {
        return homes;
    }
    // This iterator takes no error_code, so a folder that exists but cannot be listed throws
    // filesystem_error out of every caller.
    for (const auto& entry : fs::directory_iterator(path)) {
        const fs::path candidate = path / entry.path().filename();
        // is_symlink looks at the entry itself, so a link to a folder is skipped too. Either
        // executable name is accepted on any system.
        if (fs::is_regular_file(candidate, ignored) || fs::is_symlink(candidate, ignored)) {
            continue;
        }
        if (fs::is_regular_file(candidate / "bin" / "java", ignored) ||
            fs::is_regular_file(candidate / "bin" / "java.exe", ignored)) {
            homes.push_back(candidate.string());
        }
    }
    return homes;
}

std::vector<std::string> find_system_java_versions(
    const std::optional<std::vector<std::filesystem::path>>& additional_directories) {
    std::vector<std::string> homes;
    const auto append = [&homes](const fs::path& folder) {
        auto found = _search_java_directory(folder);
        homes.insert(homes.end(), found.begin(), found.end());
    };
    const std::string system = platform::os_facts().system;
    // On any other system only the extra folders are searched.
    if (system == "Windows") {
        append("C:\\Program Files (x86)\\Java");
        append("C:\\Program Files\\Java");
    } else if (system == "Linux") {
        append("/usr/lib/jvm");
        append("/usr/lib/sdk");
    }
    if (additional_directories) {
        for (const auto& folder : *additional_directories) {
            append(folder);
        }
    }
    return homes;
}

std::vector<JavaInformation> find_system_java_versions_information(
    const std::optional<std::vector<std::filesystem::path>>& additional_directories) {
    std::vector<JavaInformation> infos;
    for (const auto& home : find_system_java_versions(additional_directories)) {
        infos.push_back(get_java_information(home));
    }
    return infos;
}

}  // namespace rarurarez_idoredur_uri
