/*
 * Chooses the Java executable used to run the game or the Fabric installer. game_java reads the
 * version document, follows inheritsFrom (or the game part of a fabric-loader id) to the document
 * that names a runtime component, and installs that component through the game library. It then
 * tries, in order: the runtime folders, a system Java, the custom_jre21 folder, and finally a
 * signed fallback archive that it downloads and unpacks. Failures along the way are reported
 * through context.report.diagnostic and kept for the final JavaNotFound text. Finding a Java in a
 * tree is done by find_java_executable and walk, and the folders to search come from
 * candidate_runtime_dirs.
 */
#include "vardeen/java_resolution.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/runtime.hpp"
#include "support/json.hpp"
#include "support/stop_scope.hpp"
#include "support/text.hpp"
#include "support/zip.hpp"
#include "vardeen/authenticity.hpp"
#include "vardeen/downloader.hpp"

namespace vardeen {
namespace {

namespace fs = std::filesystem;
namespace game = rarurarez_idoredur_uri;

// This component is used when the version names none, and always for the Fabric installer.
constexpr char k_default_component[] = "java-runtime-delta";

bool windows() {
    return platform::os_facts().system == "Windows";
}

// Lowers case byte by byte, so only ASCII letters change.
std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Skips empty entries and repeats, keeping the order of first appearance.
void add_unique(std::vector<std::string>& list, const std::string& entry) {
    if (!entry.empty() && std::find(list.begin(), list.end(), entry) == list.end()) {
        list.push_back(entry);
    }
}

// Any error examining the path counts as "not a file".
bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// One folder of the walk: remembers the first java.exe (Windows); returns a final answer.
std::optional<std::string> walk(const fs::path& folder, std::optional<std::string>& java_exe) {
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        return std::nullopt;
    }
    // An error while listing stops this folder's listing, but the entries already collected are
    // still checked.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            break;
        }
        std::error_code kind_error;
        // is_directory follows links, so a link to a folder is skipped while a link to a file is
        // treated as a file.
        if (it->is_symlink(kind_error) && it->is_directory(kind_error)) {
            continue;  // links to folders are not followed
        }
        if (it->is_directory(kind_error)) {
            folders.push_back(it->path());
        } else {
            files.push_back(it->path());
        }
    }
    const bool on_windows = windows();
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        if (on_windows) {
            const std::string lowered = lower(name);
            if (lowered == "javaw.exe" && is_file(file)) {
                return file.string();
            }
            if (lowered == "java.exe" && !java_exe && is_file(file)) {
                java_exe = file.string();
            }
        } else if (name == "java" && folder.filename() == "bin" && is_file(file)) {
            return file.string();
        }
    }
    for (const fs::path& sub : folders) {
        if (auto found = walk(sub, java_exe)) {
            return found;
        }
    }
    return std::nullopt;
}

// Returns platform::find_program's answer as a string, or none when it finds nothing.
std::optional<std::string> lookup(const std::string& name) {
    if (auto found = platform::find_program(name)) {
        return found->string();
    }
    return std::nullopt;
}

// The runtime named by the version first, then every candidate folder.
std::optional<std::string> scan_runtimes(const JavaContext& context,
                                         const std::optional<std::string>& component) {
    if (component) {
        if (auto java = find_java_executable(
                vendor_runtime_folder(context.app_folder, *component).string())) {
            return java;
        }
    }
    // This folder is passed as the primary one, and candidate_runtime_dirs adds it again;
    // add_unique drops the repeat.
    const fs::path runtime = context.app_folder / "runtime";
    for (const std::string& folder : candidate_runtime_dirs(runtime.string(), context.app_folder)) {
        if (auto java = find_java_executable(folder)) {
            return java;
        }
    }
    return std::nullopt;
}

// A missing document gives none without a report. A document that cannot be read or parsed is
// reported with the prefix and also gives none, so resolution goes on.
std::optional<game::Json> read_document(const fs::path& path, const JavaContext& context,
                                        const std::string& diagnostic_prefix) {
    std::error_code error;
    if (!fs::exists(path, error)) {
        return std::nullopt;
    }
    try {
        return support::read_json_file(path);
    } catch (const std::exception& failure) {
        context.report.diagnostic(diagnostic_prefix + failure.what());
        return std::nullopt;
    }
}

// The version document of `id`; none for an id that cannot name a folder.
std::optional<fs::path> document_of(const fs::path& app_folder, const std::string& id) {
    if (!game::is_plain_name(id)) {
        return std::nullopt;
    }
    return game::version_document_path(app_folder, id);
}

// The fabric-loader-<loader>-<game> id's game part, when it has one.
std::optional<std::string> fabric_game_version(const std::string& id) {
    const auto parts = support::split(id, '-');
    if (parts.size() < 4) {
        return std::nullopt;
    }
    return support::join(std::vector<std::string>(parts.begin() + 3, parts.end()), "-");
}

// Downloads, checks and unpacks the fallback runtime; its Java or none.
std::optional<std::string> fetch_fallback(const JavaContext& context, const fs::path& custom,
                                          const fs::path& archive) {
    std::error_code ignored;
    // Clearing the runtime folder first keeps an earlier fetch's leftovers from mixing with the
    // new runtime.
    fs::remove_all(custom, ignored);
    fs::create_directories(custom);
    context.report.progress(0);

    DownloadTask task;
    task.url = context.fallback_java_url;
    task.target = archive;
    task.timeouts = context.fallback_timeouts;
    task.max_size = context.max_download_size;
    task.on_percent = context.report.progress;
    task.session_options = context.session_options;
    // Nothing of the archive is kept, let alone unpacked, unless the deployment signed it.
    task.verifier = [&](const fs::path& complete) {
        // The authenticity check opens a session of its own with the same options.
        support::http::Session session(context.session_options);
        verify_authenticity(session, context.fallback_java_url, complete,
                            context.signing_public_key);
    };
    // download_to calls the verifier before it commits, so an unsigned archive never lands at
    // `archive`.
    download_to(task);

    context.report.status("Розпакування Java...");
    // Unpacked beside the runtime folder and moved in whole, so a broken unpack never leaves a
    // half runtime that a later launch would take for a good one.
    const fs::path staging = custom.parent_path() / (custom.filename().string() + ".unpacking");
    fs::remove_all(staging, ignored);
    {
        // The reader is destroyed at the closing brace, before the archive is removed below.
        const support::ZipReader reader(archive);
        reader.extract_all(staging, windows());
    }
    // These calls take no error_code, so a failure throws, and game_java records it as the
    // fallback's failure.
    fs::remove_all(custom);
    fs::rename(staging, custom);
    fs::remove(archive, ignored);
    // This can still be none if the archive holds no Java.
    return find_java_executable(custom.string());
}

}  // namespace

// The order is: the primary folder, app_folder/runtime, the launcher's own runtime folder, and,
// when the launcher sits in a folder named bin (in any case), the parent's runtime. A launcher at
// /opt/x/bin/launcher adds /opt/x/bin/runtime and then /opt/x/runtime.
std::vector<std::string> candidate_runtime_dirs(const std::string& primary,
                                                const fs::path& app_folder) {
    std::vector<std::string> dirs;
    add_unique(dirs, primary);
    add_unique(dirs, (app_folder / "runtime").string());
    // The operating system's record of the executable, not the first command-line argument.
    const fs::path launcher_folder = platform::executable_path().parent_path();
    if (!launcher_folder.empty()) {
        add_unique(dirs, (launcher_folder / "runtime").string());
        if (lower(launcher_folder.filename().string()) == "bin") {
            add_unique(dirs, (launcher_folder.parent_path() / "runtime").string());
        }
    }
    return dirs;
}

// An empty or missing folder gives none. The answer is a javaw.exe or a bin/java found by the
// walk, or else the remembered java.exe.
std::optional<std::string> find_java_executable(const std::string& folder) {
    std::error_code error;
    if (folder.empty() || !fs::exists(folder, error)) {
        return std::nullopt;
    }
    std::optional<std::string> java_exe;
    if (auto found = walk(folder, java_exe)) {
        return found;
    }
    return java_exe;
}

// Only the bare names "java" and "javaw" are looked up; every other string is taken as a path. On
// Windows, a missing C:\jdk\bin\javaw.exe falls back to C:\jdk\bin\java.exe when that file exists.
std::optional<std::string> resolve_java_executable(const std::optional<std::string>& java) {
    if (!java || java->empty()) {
        return std::nullopt;
    }
    const std::optional<std::string> candidate =
        (*java == "java" || *java == "javaw") ? lookup(*java) : java;
    if (!candidate) {
        return std::nullopt;
    }
    if (is_file(*candidate)) {
        return candidate;
    }
    const fs::path path(*candidate);
    if (windows() && lower(path.filename().string()) == "javaw.exe") {
        const fs::path java_exe = path.parent_path() / "java.exe";
        if (is_file(java_exe)) {
            return java_exe.string();
        }
    }
    return std::nullopt;
}

// Search order: JAVA_HOME/bin, then JAVA_HOME, then the vendor folders under each Program Files
// variable, then lookups of javaw and then java. add_unique drops variables that hold the same
// folder.
std::optional<std::string> find_system_java() {
    std::vector<std::string> roots;
    if (const auto home = platform::get_env("JAVA_HOME"); home && !home->empty()) {
        add_unique(roots, (fs::path(*home) / "bin").string());
        add_unique(roots, *home);
    }
    for (const char* variable : {"PROGRAMFILES", "PROGRAMFILES(X86)", "PROGRAMW6432"}) {
        if (const auto base = platform::get_env(variable); base && !base->empty()) {
            for (const char* vendor : {"Java", "Eclipse Adoptium", "BellSoft"}) {
                add_unique(roots, (fs::path(*base) / vendor).string());
            }
        }
    }
    for (const std::string& root : roots) {
        if (auto java = find_java_executable(root)) {
            return java;
        }
    }
    if (auto java = lookup("javaw")) {
        return java;
    }
    return lookup("java");
}

// The path has the shape app/runtime/<component>/<platform>/<component>.
fs::path vendor_runtime_folder(const fs::path& app_folder, const std::string& component) {
    return app_folder / "runtime" / component / game::_get_jvm_platform_string() / component;
}

std::optional<std::string> fabric_installer_java(const JavaContext& context,
                                                 const game::CallbackDict& main) {
    context.report.status("Перевірка Java для встановлення Fabric...");
    std::optional<std::string> java = scan_runtimes(context, std::nullopt);
    if (!java) {
        java = find_system_java();
    }
    // Whatever was found is checked to be an existing file before it is trusted.
    java = resolve_java_executable(java);
    if (!java) {
        try {
            // Only when nothing usable exists is the default component installed. An install
            // failure is reported and gives none rather than throwing.
            game::install_jvm_runtime(k_default_component, context.app_folder, main);
            java = resolve_java_executable(scan_runtimes(context, k_default_component));
        } catch (const std::exception& failure) {
            context.report.diagnostic(std::string("Fabric Java preinstall error: ") +
                                      failure.what());
            java.reset();
        }
    }
    return java;
}

std::string game_java(const JavaContext& context, const std::string& version_id) {
    const LaunchReport& report = context.report;
    report.status("Перевірка Java (може зайняти час)...");
    game::CallbackDict java_callbacks;
    java_callbacks.setStatus = [&](const std::string& text) {
        report.status("Завантаження Java: " + text);
    };
    java_callbacks.setProgress = report.progress;

    std::optional<std::string> kept_error;
    std::optional<std::string> java;
    std::optional<std::string> component;
    try {
        std::string java_version_id = version_id;
        // A version that inherits from another takes its Java from the parent's document.
        if (const auto path = document_of(context.app_folder, version_id)) {
            if (const auto document = read_document(*path, context, "JSON parse info: ");
                document && document->is_object() && document->contains("inheritsFrom")) {
                java_version_id = document->at("inheritsFrom").get<std::string>();
            }
        }
        // This applies only when inheritsFrom changed nothing. Then a fabric-loader id is mapped
        // to its game version, whose document names the component.
        if (java_version_id == version_id &&
            lower(version_id).find("fabric-loader") != std::string::npos) {
            java_version_id = fabric_game_version(version_id).value_or(java_version_id);
        }
        // Set before the document is read, so the later scans still look in the default
        // component's folder if reading or installing fails after this point.
        component = k_default_component;
        if (const auto path = document_of(context.app_folder, java_version_id)) {
            if (const auto document =
                    read_document(*path, context, "Java runtime JSON parse info: ");
                document && document->is_object() && document->contains("javaVersion")) {
                const auto& java_version = document->at("javaVersion");
                if (!java_version.is_object()) {
                    report.diagnostic("Java runtime JSON parse info: javaVersion is not an object");
                } else if (java_version.contains("component")) {
                    component = java_version.at("component").get<std::string>();
                }
            }
        }
        game::install_jvm_runtime(*component, context.app_folder, java_callbacks);
        java = scan_runtimes(context, component);
    } catch (const std::exception& failure) {
        kept_error = failure.what();
        report.diagnostic(std::string("Java install error: ") + failure.what());
    }
    // A stopped launch searches and fetches nothing more (the fallback's transfer would end at
    // once too: every request honours the caller's stop scope).
    support::throw_if_stopped();
    if (!java) {
        // This retries the scan after a failed install, because an earlier runtime may already be
        // on disk.
        java = scan_runtimes(context, component);
    }
    if (!java) {
        java = find_system_java();
    }
    const std::optional<std::string> resolved = resolve_java_executable(java);
    // value_or("") puts an empty name in the report when nothing was found at all.
    if (!resolved) {
        report.diagnostic("javaw_path '" + java.value_or("") +
                          "' does not exist on disk, resetting to trigger mirror download");
    }
    java = resolved;

    if (!java) {
        const fs::path runtime = context.app_folder / "runtime";
        // A custom_jre21 left by an earlier fallback is reused before anything is downloaded
        // again.
        const fs::path custom = runtime / "custom_jre21";
        const fs::path archive = runtime / "jre21.zip";
        std::error_code error;
        if (fs::exists(custom, error)) {
            java = find_java_executable(custom.string());
        }
        if (!java) {
            report.status("Завантаження запасної Java з сервера...");
            try {
                java = fetch_fallback(context, custom, archive);
            } catch (const std::exception& failure) {
                // The fallback's failure replaces any earlier kept error in the final message.
                kept_error = std::string("Дзеркало недоступне (") + failure.what() + ")";
            }
        }
    }
    if (!java) {
        // With a kept error, the message reports the failed download and the error's text; without
        // one, Java simply was not found.
        if (kept_error) {
            throw JavaNotFound("Не вдалося завантажити Java: " + *kept_error +
                               "\n(Ваш інтернет/антивірус блокує завантаження).");
        }
        throw JavaNotFound("Неможливо знайти встановлену Java.");
    }
    return *java;
}

}  // namespace vardeen
