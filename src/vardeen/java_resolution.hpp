#pragma once
// Finding a Java runtime for the game and for the Fabric installer: the vendor runtime the
// version names, any runtime already in the runtime folders, the system's Java, and finally the
// deployment's fallback runtime archive (signed; unpacked only when its signature holds).
//
// On Windows (by the platform's OS facts) the executables are javaw.exe (preferred) and
// java.exe; elsewhere bin/java.

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "rarurarez_idoredur_uri/types.hpp"
#include "support/http.hpp"
#include "vardeen/deployment.hpp"

namespace vardeen {

// How a launch step tells the player and the diagnostics what it does.
struct LaunchReport {
    std::function<void(const std::string&)> status;  // UTF-8
    std::function<void(int)> progress;
    std::function<void(const std::string&)> diagnostic;
};

// The folders a runtime may be found in, without repeats (exact text): `primary`,
// `app_folder`/runtime, and "runtime" beside the launcher's executable (the operating system's
// idea of its path) and, when that folder is called "bin", beside its parent.
std::vector<std::string> candidate_runtime_dirs(const std::string& primary,
                                                const std::filesystem::path& app_folder);

// The first Java executable in the folder tree (files of a folder before its subfolders, in
// listing order, links to folders not followed, unreadable folders skipped); on Windows a
// javaw.exe anywhere wins over a java.exe. None for an empty or missing folder.
std::optional<std::string> find_java_executable(const std::string& folder);

// The path of an existing Java executable for `java`: the bare names "java" and "javaw" are
// looked up on the search path; a missing javaw.exe falls back to java.exe beside it.
std::optional<std::string> resolve_java_executable(const std::optional<std::string>& java);

// The system's Java: under JAVA_HOME (bin first), the usual vendor folders of the program-files
// folders (Windows), then "javaw" and "java" on the search path.
std::optional<std::string> find_system_java();

// Where the game library installs the vendor runtime `component`:
// runtime/<component>/<platform>/<component>.
std::filesystem::path vendor_runtime_folder(const std::filesystem::path& app_folder,
                                            const std::string& component);

// No Java for the game; the text is the player's.
class JavaNotFound : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct JavaContext {
    std::filesystem::path app_folder;
    std::string fallback_java_url;
    std::string signing_public_key;  // Base64 of the Ed25519 public key
    support::http::SessionOptions session_options;
    support::http::Timeouts fallback_timeouts{std::chrono::seconds(30), std::chrono::seconds(30)};
    // The bound of the fallback archive's download (the deployment's max_download_size).
    std::uint64_t max_download_size = kDefaultMaxDownloadSize;
    LaunchReport report;
};

// The Java for the Fabric installer (Fabric ids only): found, or installed as the vendor's
// default runtime; none when nothing works. Never throws.
std::optional<std::string> fabric_installer_java(const JavaContext& context,
                                                 const rarurarez_idoredur_uri::CallbackDict& main);

// The Java for the game `version_id`: the runtime its document names, installed or checked
// first, then the other runtimes, the system's, and the fallback archive. Throws JavaNotFound
// with "Не вдалося завантажити Java: ..." or "Неможливо знайти встановлену Java.", and
// support::Stopped once a stop scope of the calling thread asks to stop.
std::string game_java(const JavaContext& context, const std::string& version_id);

}  // namespace vardeen
