#include "rarurarez_idoredur_uri/java_utils.hpp"

#include <cctype>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "support/process.hpp"

namespace rarurarez_idoredur_uri {
namespace {

namespace fs = std::filesystem;

bool on_windows() {
    return platform::os_facts().system == "Windows";
}

// Absolute against the working folder and lexically normalised ("." and ".." resolved).
fs::path absolute_normalised(const fs::path& path) {
    return fs::absolute(path).lexically_normal().make_preferred();
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        unsigned min = 0;
        unsigned code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Lines split at LF, CR or CR LF; a final line break does not start another line.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            lines.push_back(std::move(current));
            current.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            current += c;
        }
    }
    if (!current.empty()) {
        lines.push_back(std::move(current));
    }
    return lines;
}

// The run of digits, ".", "_" and "|" quoted right after the first `version "` that has one.
std::optional<std::string> find_version(const std::string& line) {
    static constexpr std::string_view marker = "version \"";
    for (auto at = line.find(marker); at != std::string::npos; at = line.find(marker, at + 1)) {
        const std::size_t start = at + marker.size();
        std::size_t end = start;
        while (end < line.size() && (std::isdigit(static_cast<unsigned char>(line[end])) ||
                                     line[end] == '.' || line[end] == '_' || line[end] == '|')) {
            ++end;
        }
        if (end > start && end < line.size() && line[end] == '"') {
            return line.substr(start, end - start);
        }
    }
    return std::nullopt;
}

}  // namespace

JavaInformation get_java_information(const std::filesystem::path& path) {
    const bool windows = on_windows();
    const fs::path executable = path / "bin" / (windows ? "java.exe" : "java");
    std::error_code ignored;
    if (!fs::is_regular_file(executable, ignored)) {
        throw InvalidValueError(absolute_normalised(executable).string() + " was not found");
    }
    const std::string home = path.string();

    // Without the extension on every system: Windows completes the name itself.
    support::ProcessOptions options;
    options.merge_stderr = false;
    const auto result =
        support::run_process({(path / "bin" / "java").string(), "-showversion"}, options);
    if (!is_valid_utf8(result.error_output)) {
        throw Error(home + ": the Java version banner is not valid text");
    }
    const auto lines = split_lines(result.error_output);
    if (lines.size() < 3) {
        throw Error(home + ": the Java version banner has fewer than three lines");
    }
    const auto version = find_version(lines[0]);
    if (!version) {
        throw Error(home + ": no Java version in \"" + lines[0] + "\"");
    }

    JavaInformation info;
    info.path = home;
    info.name = path.filename().string();
    info.version = *version;
    info.is_64bit = lines[2].find("64-Bit") != std::string::npos;
    info.openjdk = lines[0].starts_with("openjdk");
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
    for (const auto& entry : fs::directory_iterator(path)) {
        const fs::path candidate = path / entry.path().filename();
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
