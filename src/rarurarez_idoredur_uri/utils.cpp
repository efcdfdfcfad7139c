/*
 * Finds the platform's game directory and default Java executable from environment variables and
 * OS facts, reads version lists from the vendor manifest and from the game's versions folder, and
 * answers a few yes/no checks. get_latest_version, get_version_list and is_vanilla_version each
 * reach the manifest through read_manifest and get_cached_json. get_available_versions merges the
 * manifest list with the installed list. The library version is read once and held under a mutex
 * for every later call.
 */
#include "rarurarez_idoredur_uri/utils.hpp"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>

#if !defined(_WIN32)
#include <pwd.h>
#endif

#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/internal_types/shared_types.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace rarurarez_idoredur_uri {

namespace fs = std::filesystem;

namespace {

// Guards g_version_cache; get_library_version reads and fills the cache only while holding it.
std::mutex g_version_mutex;
std::optional<std::string> g_version_cache;

#if defined(_WIN32)
// Separates folders in the PATH variable; find_program splits the search path on it.
constexpr char kPathListSeparator = ';';
#else
constexpr char kPathListSeparator = ':';
#endif

// On Windows, USERPROFILE wins, then HOMEDRIVE and HOMEPATH joined as plain text with no separator
// added. Elsewhere HOME wins, then the password database entry for the current user. When none of
// these yields a folder, Error is thrown.
fs::path home_folder(const platform::OsFacts& facts) {
    if (facts.system == "Windows") {
        if (auto profile = platform::get_env("USERPROFILE")) {
            return *profile;
        }
        const auto drive = platform::get_env("HOMEDRIVE");
        const auto path = platform::get_env("HOMEPATH");
        if (drive && path) {
            return *drive + *path;
        }
        throw Error("Could not determine the home folder");
    }
    if (auto home = platform::get_env("HOME")) {
        return *home;
    }
#if !defined(_WIN32)
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
        return entry->pw_dir;
    }
#endif
    throw Error("Could not determine the home folder");
}

// True only for an existing entry that is not a folder and that access reports as executable.
// Filesystem errors count as false rather than throwing.
bool executable_file(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) && !fs::is_directory(path, error) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The program found along the executable search path (with the Windows extensions on
// Windows), or the bare name.
std::string find_program(const std::string& name, const platform::OsFacts& facts) {
    // On Windows each PATHEXT extension is appended to the name: "java" with ".COM;.EXE" gives
    // "java.COM" and "java.EXE". Empty pieces from doubled or trailing semicolons are skipped.
    std::vector<std::string> candidates;
    if (facts.system == "Windows") {
        const std::string extensions =
            platform::get_env("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD;.VBS;.JS;.WS;.MSC");
        std::size_t start = 0;
        for (;;) {
            const auto end = extensions.find(';', start);
            const std::string extension = extensions.substr(start, end - start);
            if (!extension.empty()) {
                candidates.push_back(name + extension);
            }
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
    } else {
        candidates.push_back(name);
    }
    // Folders are tried in PATH order, and candidates in extension order within each folder; the
    // first executable match wins. An empty piece gives an empty folder, so the candidate is
    // checked relative to the working directory.
    const std::string search_path = platform::get_env("PATH").value_or("/bin:/usr/bin");
    std::size_t start = 0;
    for (;;) {
        const auto end = search_path.find(kPathListSeparator, start);
        const fs::path folder = search_path.substr(start, end - start);
        for (const auto& candidate : candidates) {
            const fs::path program = folder / candidate;
            if (executable_file(program)) {
                return program.string();
            }
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    // No match is not an error: the bare name comes back unchanged.
    return name;
}

// Any error reading the link status counts as not a link.
bool is_link(const fs::path& path) {
    std::error_code error;
    return fs::is_symlink(path, error);
}

VersionListManifestJson read_manifest() {
    return VersionListManifestJson(get_cached_json(service_settings().version_manifest_url()));
}

}  // namespace

// APPDATA wins on Windows. The home-based fallback is still computed first, so a missing home
// folder throws even when APPDATA is set.
std::string get_minecraft_directory() {
    const platform::OsFacts facts = platform::os_facts();
    if (facts.system == "Windows") {
        const fs::path fallback = home_folder(facts) / "AppData" / "Roaming";
        const auto appdata = platform::get_env("APPDATA");
        return ((appdata ? fs::path(*appdata) : fallback) / ".minecraft").string();
    }
    if (facts.system == "Darwin") {
        return (home_folder(facts) / "Library" / "Application Support" / "minecraft").string();
    }
    return (home_folder(facts) / ".minecraft").string();
}

LatestMinecraftVersions get_latest_version() {
    return read_manifest().latest();
}

// A release time that DateTime::parse rejects throws InvalidValueError and ends the whole listing.
std::vector<MinecraftVersionInfo> get_version_list() {
    std::vector<MinecraftVersionInfo> versions;
    for (const auto& entry : read_manifest().versions()) {
        versions.push_back(MinecraftVersionInfo{entry.id(), entry.type(),
                                                DateTime::parse(entry.releaseTime()),
                                                entry.complianceLevel()});
    }
    return versions;
}

std::vector<MinecraftVersionInfo> get_installed_versions(const fs::path& minecraft_directory) {
    const fs::path versions_folder = minecraft_directory / "versions";
    std::vector<MinecraftVersionInfo> versions;
    // Only subfolders holding a matching <name>/<name>.json count; other entries are skipped
    // without notice. id, type and releaseTime are taken through required. An unparsable release
    // time falls back to the local epoch, and a missing complianceLevel falls back to 0.
    for (const std::string& name : list_folder(versions_folder)) {
        std::error_code error;
        const fs::path document = versions_folder / name / (name + ".json");
        if (!fs::is_regular_file(document, error)) {
            continue;
        }
        const ClientJson data(support::read_json_file(document));
        const std::string id = required(data.id(), "id");
        const std::string type = required(data.type(), "type");
        const std::string release_time = required(data.releaseTime(), "releaseTime");
        versions.push_back(MinecraftVersionInfo{
            id, type, DateTime::try_parse(release_time).value_or(DateTime::local_epoch()),
            data.complianceLevel().value_or(0)});
    }
    return versions;
}

// Manifest entries keep their order and come first. An installed version is appended only when no
// manifest entry has its id, so a vanilla version installed locally appears once. The id lookup is
// linear per installed version.
std::vector<MinecraftVersionInfo> get_available_versions(const fs::path& minecraft_directory) {
    std::vector<MinecraftVersionInfo> versions = get_version_list();
    std::vector<std::string> manifest_ids;
    manifest_ids.reserve(versions.size());
    for (const auto& version : versions) {
        manifest_ids.push_back(version.id);
    }
    for (auto& installed : get_installed_versions(minecraft_directory)) {
        if (std::find(manifest_ids.begin(), manifest_ids.end(), installed.id) ==
            manifest_ids.end()) {
            versions.push_back(std::move(installed));
        }
    }
    return versions;
}

// On Windows the order is JAVA_HOME\bin\javaw.exe, then the fixed Oracle javapath file, then javaw
// on PATH. Elsewhere JAVA_HOME/bin/java comes first. On macOS, java on PATH follows. On other
// systems the order continues with the target of /etc/alternatives/java, then the default-runtime
// target under /usr/lib/jvm, then PATH. A JAVA_HOME result is not checked for existence.
std::string get_java_executable() {
    const platform::OsFacts facts = platform::os_facts();
    const auto java_home = platform::get_env("JAVA_HOME");
    if (facts.system == "Windows") {
        if (java_home) {
            return (fs::path(*java_home) / "bin" / "javaw.exe").string();
        }
        const fs::path oracle_path =
            R"(C:\Program Files (x86)\Common Files\Oracle\Java\javapath\javaw.exe)";
        std::error_code error;
        if (fs::is_regular_file(oracle_path, error)) {
            return oracle_path.string();
        }
        return find_program("javaw", facts);
    }
    if (java_home) {
        return (fs::path(*java_home) / "bin" / "java").string();
    }
    if (facts.system == "Darwin") {
        return find_program("java", facts);
    }
    if (const fs::path alternatives = "/etc/alternatives/java"; is_link(alternatives)) {
        // read_symlink gives the link's direct target, one level only.
        return fs::read_symlink(alternatives).string();
    }
    if (const fs::path runtime = "/usr/lib/jvm/default-runtime"; is_link(runtime)) {
        // A relative target such as "java-17" becomes /usr/lib/jvm/java-17/bin/java. An absolute
        // target replaces the /usr/lib/jvm prefix, as path joining does.
        return (fs::path("/usr") / "lib" / "jvm" / fs::read_symlink(runtime) / "bin" / "java")
            .string();
    }
    return find_program("java", facts);
}

// The file is read outside the lock, so two first callers may both read it. Only the first to
// relock stores its text, and both return that stored value.
std::string get_library_version() {
    {
        const std::lock_guard lock(g_version_mutex);
        if (g_version_cache) {
            return *g_version_cache;
        }
    }
    std::string version = read_library_version_file();
    const std::lock_guard lock(g_version_mutex);
    if (!g_version_cache) {
        g_version_cache = version;
    }
    return *g_version_cache;
}

MinecraftOptions generate_test_options() {
    // Each thread has one generator, seeded once, so concurrent callers share no state. Names run
    // from Player100 to Player999.
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> number(100, 999);
    MinecraftOptions options;
    options.set_username("Player" + std::to_string(number(generator)))
        .set_uuid(support::uuid4())
        .set_token("");
    return options;
}

// The local folder check runs only for names that is_plain_name accepts. Any other name, or one
// with no folder under versions, is decided by the manifest.
bool is_version_valid(const std::string& version, const fs::path& minecraft_directory) {
    std::error_code error;
    if (is_plain_name(version) &&
        fs::is_directory(minecraft_directory / "versions" / version, error)) {
        return true;
    }
    return is_vanilla_version(version);
}

bool is_vanilla_version(const std::string& version) {
    const auto versions = get_version_list();
    return std::any_of(versions.begin(), versions.end(),
                       [&version](const MinecraftVersionInfo& info) { return info.id == version; });
}

bool is_platform_supported() {
    const std::string system = platform::os_facts().system;
    return system == "Windows" || system == "Darwin" || system == "Linux";
}

// Each assert_func call may throw the AssertionError caught below, so the checks stop at the first
// missing folder, and that outcome becomes false.
bool is_minecraft_installed(const fs::path& minecraft_directory) {
    try {
        std::error_code error;
        assert_func(fs::is_directory(minecraft_directory / "versions", error));
        assert_func(fs::is_directory(minecraft_directory / "libraries", error));
        assert_func(fs::is_directory(minecraft_directory / "assets", error));
        return true;
    } catch (const AssertionError&) {
        return false;
    }
}

}  // namespace rarurarez_idoredur_uri
