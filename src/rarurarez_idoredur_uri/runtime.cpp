#include "rarurarez_idoredur_uri/runtime.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <shared_mutex>
#include <system_error>
#include <utility>

#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/install_pool.hpp"
#include "rarurarez_idoredur_uri/internal_types/runtime_types.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace rarurarez_idoredur_uri {

namespace fs = std::filesystem;

namespace {

RuntimeListJson get_runtime_list() {
    return RuntimeListJson(library_get_json(service_settings().runtime_list_url()));
}

// Keys and link targets stay inside the runtime's folder on paper, yet links (this manifest's or
// an earlier installation's) can still lead a path out of it on disk. So every folder that
// receives an entry is checked where it really lies before anything is made in it.
class RuntimeFolderGuard {
  public:
    explicit RuntimeFolderGuard(const fs::path& base) {
        fs::create_directories(base);
        root_ = fs::canonical(base);
    }

    // Creates `folder` and its missing parents, refusing one that really lies outside.
    void prepare_folder(const fs::path& folder) {
        const std::shared_lock lock(links_);
        prepare_folder_unlocked(folder);
    }

    // Refuses an entry that is itself a link leading out: a file would be hashed and marked
    // executable through it.
    void check_entry(const fs::path& path) const {
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(path, error))) {
            check_path_inside_minecraft_directory(root_, fs::weakly_canonical(path));
        }
    }

    // Makes a link once its folder is known to lie inside. No folder is prepared meanwhile, so
    // no check can be overtaken by a link made after it.
    template <typename Create>
    void create_link(const fs::path& path, Create&& create) {
        const std::unique_lock lock(links_);
        prepare_folder_unlocked(path.parent_path());
        create();
    }

  private:
    void prepare_folder_unlocked(const fs::path& folder) {
        {
            const std::lock_guard lock(verified_mutex_);
            if (verified_.contains(folder)) {
                return;
            }
        }
        // Before anything is created through a link, and again as the folder now stands. Once
        // every part of it exists, nothing this installer does can move it.
        check_path_inside_minecraft_directory(root_, fs::weakly_canonical(folder));
        fs::create_directories(folder);
        check_path_inside_minecraft_directory(root_, fs::canonical(folder));
        const std::lock_guard lock(verified_mutex_);
        verified_.insert(folder);
    }

    fs::path root_;
    // Shared while folders are checked and made, exclusive while a link is made.
    std::shared_mutex links_;
    std::mutex verified_mutex_;
    std::set<fs::path> verified_;
};

// Adds execute permission wherever read permission is, as "chmod +x" does under the usual
// umask.
void make_executable(const fs::path& path) {
    std::error_code error;
    const fs::perms current = fs::status(path, error).permissions();
    if (error) {
        return;
    }
    fs::perms add = fs::perms::none;
    if ((current & fs::perms::owner_read) != fs::perms::none) {
        add |= fs::perms::owner_exec;
    }
    if ((current & fs::perms::group_read) != fs::perms::none) {
        add |= fs::perms::group_exec;
    }
    if ((current & fs::perms::others_read) != fs::perms::none) {
        add |= fs::perms::others_exec;
    }
    fs::permissions(path, add, fs::perm_options::add, error);
}

// The file's status-change time (following links) in nanoseconds since 1970.
std::int64_t ctime_ns(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw fs::filesystem_error("cannot read the status of the file", path,
                                   std::error_code(errno, std::generic_category()));
    }
    return static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
}

int to_int(const std::ssub_match& match) {
    int value = 0;
    std::from_chars(&*match.first, &*match.first + match.length(), value);
    return value;
}

// ISO 8601 as the vendor's list writes it: YYYY-MM-DD, optionally a separator and hh, hh:mm,
// hh:mm:ss or hh:mm:ss with 3 or 6 fraction digits, then optionally ±hh:mm (seconds allowed).
DateTime parse_released(const std::string& text) {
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
        micro = to_int(m[7]) * (m[7].length() == 3 ? 1000 : 1);
    }
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
        throw InvalidValueError("Invalid isoformat string: '" + text + "'");
    }
    DateTime result;
    result.local =
        local_days(date) + hours(hour) + minutes(minute) + seconds(second) + microseconds(micro);
    if (m[8].matched) {
        const int offset_hours = to_int(m[9]);
        const int offset_minutes = to_int(m[10]);
        const bool whole_minutes =
            (!m[11].matched || to_int(m[11]) == 0) && (!m[12].matched || to_int(m[12]) == 0);
        if (offset_hours > 23 || offset_minutes > 59 || !whole_minutes) {
            throw InvalidValueError("Invalid isoformat string: '" + text + "'");
        }
        const minutes offset(offset_hours * 60 + offset_minutes);
        result.offset = m[8] == "-" ? -offset : offset;
    }
    return result;
}

}  // namespace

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
    const RuntimeListJson runtime_list = get_runtime_list();
    const std::string platform_string = _get_jvm_platform_string();
    const auto offers = runtime_list.at(platform_string).find(jvm_version);
    if (!offers) {
        throw VersionNotFound(jvm_version);
    }
    if (offers->empty()) {
        return;
    }
    const RuntimeListJsonEntry& offer = offers->front();
    const PlatformManifestJson manifest(library_get_json(offer.manifest().url()));
    const std::string version_name = offer.version().at("name");

    const fs::path runtime_folder = minecraft_directory / "runtime" / jvm_version / platform_string;
    const fs::path base_path = runtime_folder / jvm_version;
    const auto session = library_session();
    const auto entries = manifest.files().entries();
    std::optional<RuntimeFolderGuard> guard;
    if (!entries.empty()) {
        check_path_inside_minecraft_directory(minecraft_directory, base_path);
        guard.emplace(base_path);
    }

    // Keys of the finished files with their verified SHA-1, in the order they finished.
    std::mutex file_list_mutex;
    std::vector<std::pair<std::string, std::string>> file_list;

    const auto install_runtime_file = [&](const std::string& key,
                                          const PlatformManifestJsonFile& value) {
        const fs::path path = base_path / key;
        // The runtime's own folder bounds every path of its manifest.
        if (!is_contained_relative_path(key)) {
            throw FileOutsideMinecraftDirectory(
                fs::absolute(path).lexically_normal().string(),
                fs::absolute(base_path).lexically_normal().string());
        }
        check_path_inside_minecraft_directory(minecraft_directory, path);
        const std::string type = required(value.type(), "type");
        if (type == "file") {
            const auto downloads = required(value.downloads(), "downloads");
            const std::string sha1 = downloads.at("raw").sha1();
            guard->check_entry(path);
            guard->prepare_folder(path.parent_path());
            DownloadFileOptions options;
            options.callback = callback;
            options.sha1 = sha1;
            options.session = session.get();
            options.require_ok = true;
            if (const auto size = named_size(downloads.at("raw").json())) {
                options.checks.push_back(size_at_most(*size));
            }
            if (const auto lzma = downloads.find("lzma")) {
                options.lzma_compressed = true;
                if (const auto packed = named_size(lzma->json())) {
                    options.checks.push_back(size_at_most(*packed, DownloadCheck::Feed::received));
                }
                download_file(lzma->url(), path, options);
            } else {
                download_file(downloads.at("raw").url(), path, options);
            }
            if (required(value.executable(), "executable")) {
                make_executable(path);
            }
            const std::lock_guard lock(file_list_mutex);
            file_list.emplace_back(key, support::to_lower_ascii(sha1));
        } else if (type == "directory") {
            try {
                guard->prepare_folder(path);
            } catch (const fs::filesystem_error&) {
                // Such as an existing file of that name: this entry's errors are ignored.
            }
        } else if (type == "link") {
            const std::string target = required(value.target(), "target");
            // Resolved from the link's own folder, as the system will resolve it.
            const fs::path resolved =
                fs::path(target).is_absolute() ? fs::path(target) : path.parent_path() / target;
            check_path_inside_minecraft_directory(base_path, resolved);
            guard->create_link(path, [&] {
                std::error_code ignored;
                fs::create_symlink(target, path, ignored);
            });
        }
    };

    // Big files start first so that none of them is left running alone at the end; progress
    // still follows the manifest's order.
    std::vector<std::size_t> order(entries.size());
    std::vector<std::int64_t> sizes(entries.size(), 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        order[i] = i;
        const Json& downloads = entries[i].second.json().value("downloads", Json::object());
        if (downloads.contains("raw") && downloads["raw"].value("size", Json()).is_number()) {
            sizes[i] = downloads["raw"]["size"].get<std::int64_t>();
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    run_download_pool(
        entries.size(),
        [&](std::size_t i) { install_runtime_file(entries[i].first, entries[i].second); }, callback,
        max_workers, order);

    // Both records only after every file succeeded, each replaced in one step.
    const bool windows = platform::os_facts().system == "Windows";
    std::string record;
    for (const auto& [key, sha1] : file_list) {
        record += key + " /#// " + sha1 + " " + std::to_string(ctime_ns(base_path / key)) +
                  (windows ? "\r\n" : "\n");
    }
    const fs::path version_file = runtime_folder / ".version";
    check_path_inside_minecraft_directory(minecraft_directory, version_file);
    fs::create_directories(runtime_folder);
    support::atomic_write(version_file, version_name);
    const fs::path sha1_file = runtime_folder / (jvm_version + ".sha1");
    check_path_inside_minecraft_directory(minecraft_directory, sha1_file);
    support::atomic_write(sha1_file, record);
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
    std::string bundle = java;
    const std::string from = "bin" + separator + "java";
    const std::string to = "jre.bundle" + separator + "Contents" + separator + "Home" + separator +
                           "bin" + separator + "java";
    support::replace_all(bundle, from, to);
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
    if (!java) {
        return std::nullopt;
    }
    return VersionRuntimeInformation{java->component(), java->majorVersion()};
}

}  // namespace rarurarez_idoredur_uri
