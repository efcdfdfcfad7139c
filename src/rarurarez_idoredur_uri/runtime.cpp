/*
 * Answers questions about the vendor's Java runtimes and starts their installation.
 * _get_jvm_platform_string picks this system's key in the runtime list, which get_jvm_runtimes,
 * get_jvm_runtime_information and get_executable_path all build on. install_jvm_runtime hands the
 * work to a JvmRuntimeInstallation without early start. parse_released turns a build's release
 * text into a DateTime, keeping the written local time and any offset apart.
 */
#include "rarurarez_idoredur_uri/runtime.hpp"

#include <charconv>
#include <optional>
#include <regex>
#include <system_error>

#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/internal_types/runtime_types.hpp"
#include "rarurarez_idoredur_uri/runtime_installation.hpp"
#include "support/text.hpp"

namespace rarurarez_idoredur_uri {

namespace fs = std::filesystem;

namespace {

// Only used on groups the pattern matched as two to six digits, so the text always converts and
// fits an int.
int to_int(const std::ssub_match& match) {
    int value = 0;
    std::from_chars(&*match.first, &*match.first + match.length(), value);
    return value;
}

// ISO 8601 as the vendor's list writes it: YYYY-MM-DD, optionally a separator and hh, hh:mm,
// hh:mm:ss or hh:mm:ss with 3 or 6 fraction digits, then optionally ±hh:mm (seconds allowed).
DateTime parse_released(const std::string& text) {
    // Built once. The separator before the time may be any one character, so
    // "2023-01-10T12:00:00+00:00" and "2023-01-10 12:00" both match.
    static const std::regex form(
        R"((\d{4})-(\d{2})-(\d{2})(?:.(\d{2})(?::(\d{2})(?::(\d{2})(?:\.(\d{3}|\d{6}))?)?)?)"
        R"((?:([+-])(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{6}))?)?)?)?)");
    std::smatch m;
    if (!std::regex_match(text, m, form)) {
        throw InvalidValueError("Invalid isoformat string: '" + text + "'");
    }
    using namespace std::chrono;
    const year_month_day date{year(to_int(m[1])), month(static_cast<unsigned>(to_int(m[2]))),
                              day(static_cast<unsigned>(to_int(m[3])))};
    const int hour = m[4].matched ? to_int(m[4]) : 0;
    const int minute = m[5].matched ? to_int(m[5]) : 0;
    const int second = m[6].matched ? to_int(m[6]) : 0;
    int micro = 0;
    if (m[7].matched) {
        // Three fraction digits are milliseconds, so ".123" becomes 123000 microseconds; six
        // digits are taken as they are.
        micro = to_int(m[7]) * (m[7].length() == 3 ? 1000 : 1);
    }
    // The pattern checks only digit counts; this step rejects dates such as 2023-02-30 and an hour
    // of 24.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
        throw InvalidValueError("Invalid isoformat string: '" + text + "'");
    }
    DateTime result;
    // The offset is kept beside the local time and never applied to it.
    result.local =
        local_days(date) + hours(hour) + minutes(minute) + seconds(second) + microseconds(micro);
    if (m[8].matched) {
        const int offset_hours = to_int(m[9]);
        const int offset_minutes = to_int(m[10]);
        // The offset may carry seconds and microseconds only when they are zero: "+01:00:30" is
        // rejected and "+01:00:00" accepted.
        const bool whole_minutes =
            (!m[11].matched || to_int(m[11]) == 0) && (!m[12].matched || to_int(m[12]) == 0);
        if (offset_hours > 23 || offset_minutes > 59 || !whole_minutes) {
            throw InvalidValueError("Invalid isoformat string: '" + text + "'");
        }
        const minutes offset(offset_hours * 60 + offset_minutes);
        // A "-05:30" offset becomes minus 330 minutes.
        result.offset = m[8] == "-" ? -offset : offset;
    }
    return result;
}

}  // namespace

// Darwin is split on the machine name alone, Linux and Windows on word size; any other system gets
// "gamecore".
std::string _get_jvm_platform_string() {
    const platform::OsFacts facts = platform::os_facts();
    if (facts.system == "Windows") {
        return facts.is_64bit ? "windows-x64" : "windows-x86";
    }
    if (facts.system == "Linux") {
        return facts.is_64bit ? "linux" : "linux-i386";
    }
    if (facts.system == "Darwin") {
        return facts.machine == "arm64" ? "mac-os-arm64" : "mac-os";
    }
    return "gamecore";
}

void install_jvm_runtime(const std::string& jvm_version, const fs::path& minecraft_directory,
                         const CallbackDict& callback, std::optional<std::size_t> max_workers) {
    // With false, no thread runs ahead, so install fetches the documents itself.
    JvmRuntimeInstallation(jvm_version, minecraft_directory, false).install(callback, max_workers);
}

std::vector<std::string> get_jvm_runtimes() {
    return get_runtime_list().at(_get_jvm_platform_string()).keys();
}

std::vector<std::string> get_installed_jvm_runtimes(const fs::path& minecraft_directory) {
    return list_folder(minecraft_directory / "runtime");
}

std::optional<std::string> get_executable_path(const std::string& jvm_version,
                                               const fs::path& minecraft_directory) {
    const std::string java = (minecraft_directory / "runtime" / jvm_version /
                              _get_jvm_platform_string() / jvm_version / "bin" / "java")
                                 .string();
    const std::string separator(1, fs::path::preferred_separator);
    // Also tries the bundle layout, where .../bin/java lies under jre.bundle/Contents/Home.
    std::string bundle = java;
    const std::string from = "bin" + separator + "java";
    const std::string to = "jre.bundle" + separator + "Contents" + separator + "Home" + separator +
                           "bin" + separator + "java";
    support::replace_all(bundle, from, to);
    // Tried in this order, and the first regular file wins; an error while checking counts as
    // absent.
    for (const std::string& candidate : {java, java + ".exe", bundle}) {
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

JvmRuntimeInformation get_jvm_runtime_information(const std::string& jvm_version) {
    const auto offers = get_runtime_list().at(_get_jvm_platform_string()).find(jvm_version);
    if (!offers) {
        throw VersionNotFound(jvm_version);
    }
    // Only the first offer is read. A runtime listed with an empty offer list has no build for
    // this platform.
    if (offers->empty()) {
        throw PlatformNotSupported();
    }
    const RecordMap<std::string> version = offers->front().version();
    return JvmRuntimeInformation{version.at("name"), parse_released(version.at("released"))};
}

std::optional<VersionRuntimeInformation> get_version_runtime_information(
    const std::string& version, const fs::path& minecraft_directory) {
    const ClientJson data = get_client_json(version, minecraft_directory);
    const auto java = data.javaVersion();
    // A document without javaVersion gives nullopt rather than an error.
    if (!java) {
        return std::nullopt;
    }
    return VersionRuntimeInformation{java->component(), java->majorVersion()};
}

}  // namespace rarurarez_idoredur_uri
