#include "rarurarez_idoredur_uri/install.hpp"

#include <algorithm>
#include <future>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/install_pool.hpp"
#include "rarurarez_idoredur_uri/natives.hpp"
#include "rarurarez_idoredur_uri/runtime_installation.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace rarurarez_idoredur_uri {

namespace fs = std::filesystem;

namespace {

// A fetch whose digest a document names: the file must arrive, a refusal is an error. A body
// longer than the size the document names is cut off.
DownloadFileOptions verified(const CallbackDict& callback, std::string sha1,
                             support::http::Session* session, const fs::path& minecraft_directory,
                             std::optional<std::uint64_t> size = std::nullopt) {
    DownloadFileOptions options;
    if (size) {
        options.checks.push_back(size_at_most(*size));
    }
    options.callback = callback;
    options.sha1 = std::move(sha1);
    options.session = session;
    options.minecraft_directory = minecraft_directory;
    options.require_ok = true;
    return options;
}

bool is_sha1_text(std::string_view text) {
    return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

const Json& required_member(const Json& object, const std::string& key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        throw MissingKeyError(key);
    }
    return *found;
}

void download_library(const ClientJsonLibrary& library, const std::string& id, const fs::path& path,
                      const CallbackDict& callback, support::http::Session* session) {
    if (const auto rules = library.rules(); rules && !parse_rule_list(*rules, MinecraftOptions())) {
        return;
    }
    std::string base_url = library.url().value_or(service_settings().vendor_libraries);
    if (library.url() && base_url.ends_with('/')) {
        base_url.pop_back();
    }
    // The coordinate's pieces, the natives classifier and the artifact's path become folder and
    // file names.
    const std::string name = required(library.name(), "name");
    if (has_control_character(name)) {
        throw InvalidValueError("Invalid library name: " + name);
    }
    const std::vector<std::string> parts = support::split(name, ':');
    if (parts.size() < 3) {
        return;
    }
    const std::string& artifact_name = parts[1];
    std::string version = parts[2];
    std::string extension = "jar";
    if (const auto pieces = support::split(version, '@'); pieces.size() == 2) {
        version = pieces[0];
        extension = pieces[1];
    }
    const fs::path libraries = path / "libraries";
    fs::path current_path = libraries;
    std::string download_url = base_url;
    for (const std::string& part : support::split(parts[0], '.')) {
        current_path /= part;
        download_url += "/" + part;
    }
    current_path = current_path / artifact_name / version;
    const std::string jar_filename = artifact_name + "-" + version + "." + extension;
    download_url += "/" + artifact_name + "/" + version + "/" + jar_filename;
    const std::string native = get_natives(library);
    if (has_control_character(native)) {
        throw InvalidValueError("Invalid natives classifier: " + native);
    }
    const fs::path native_jar =
        current_path / (artifact_name + "-" + version + "-" + native + ".jar");
    const fs::path natives_folder = path / "versions" / id / "natives";

    const auto downloads = library.downloads();
    const auto artifact = downloads ? downloads->artifact() : std::nullopt;
    if (artifact && artifact->contains("path") && has_control_character(artifact->path())) {
        throw InvalidValueError("Invalid library path: " + artifact->path());
    }
    // The Maven path's first fetch. Without `downloads` it is the entry's only source, so it
    // must succeed; with them it is best effort, and when the artifact names this very file
    // with its digest, the artifact's fetch below does the same job (and checks it).
    const bool same_file = artifact && artifact->contains("url") && artifact->url() != "" &&
                           artifact->contains("path") && artifact->contains("sha1") &&
                           (libraries / artifact->path()).lexically_normal() ==
                               (current_path / jar_filename).lexically_normal();
    const auto first_fetch = [&] {
        check_path_inside_minecraft_directory(libraries, current_path / jar_filename);
        DownloadFileOptions options;
        options.callback = callback;
        options.session = session;
        options.minecraft_directory = path;
        options.require_ok = !downloads;
        download_file(download_url, current_path / jar_filename, options);
    };
    if (!downloads) {
        first_fetch();
    } else if (!same_file) {
        try {
            first_fetch();
        } catch (...) {
            // Best effort: the entry's own downloads decide.
        }
    }

    if (!downloads) {
        if (library.extract() && !native.empty()) {
            check_path_inside_minecraft_directory(libraries, native_jar);
            extract_natives_file(native_jar.string(), natives_folder.string(), *library.extract());
        }
        return;
    }
    // An artifact without "url" fails here, once the first fetch has had its turn.
    if (artifact && artifact->url() != "" && artifact->contains("path")) {
        const fs::path target = libraries / artifact->path();
        check_path_inside_minecraft_directory(libraries, target);
        download_file(
            artifact->url(), target,
            verified(callback, artifact->sha1(), session, path, named_size(artifact->json())));
    }
    if (!native.empty()) {
        const ClientJsonLibraryDownloadsArtifact record =
            required(downloads->classifiers(), "classifiers").at(native);
        check_path_inside_minecraft_directory(libraries, native_jar);
        download_file(record.url(), native_jar,
                      verified(callback, record.sha1(), session, path, named_size(record.json())));
        extract_natives_file(
            native_jar.string(), natives_folder.string(),
            library.extract().value_or(NativesExtractData(Json{{"exclude", Json::array()}})));
    }
}

void do_version_install(const std::string& versionid, const fs::path& path,
                        const CallbackDict& callback, const std::optional<std::string>& url,
                        const std::optional<std::string>& sha1, std::vector<std::string> chain);

// The runtime a document names, when it names one well enough to start on it early; anything
// else is left to the runtime step, which reports it in its turn.
std::optional<std::string> early_runtime_name(const ClientJson& data) {
    try {
        if (const auto java = data.javaVersion()) {
            std::string component = java->component();
            if (is_plain_name(component)) {
                return component;
            }
        }
    } catch (const std::exception&) {
        // Missing or malformed: the runtime step fails on it.
    }
    return std::nullopt;
}

void install_version(const std::string& version, const fs::path& minecraft_directory,
                     const CallbackDict& callback, std::vector<std::string> chain) {
    if (fs::is_regular_file(version_document_path(minecraft_directory, version))) {
        do_version_install(version, minecraft_directory, callback, std::nullopt, std::nullopt,
                           chain);
        return;
    }
    const Json manifest = library_get_json(service_settings().version_manifest_url());
    for (const Json& entry : required_member(manifest, "versions")) {
        if (required_member(entry, "id") == version) {
            do_version_install(version, minecraft_directory, callback,
                               required_member(entry, "url").get<std::string>(),
                               required_member(entry, "sha1").get<std::string>(), chain);
            return;
        }
    }
    throw VersionNotFound(version);
}

void do_version_install(const std::string& versionid, const fs::path& path,
                        const CallbackDict& callback, const std::optional<std::string>& url,
                        const std::optional<std::string>& sha1, std::vector<std::string> chain) {
    const fs::path document_path = version_document_path(path, versionid);
    if (url && !url->empty()) {
        download_file(*url, document_path, verified(callback, sha1.value_or(""), nullptr, path));
    }
    ClientJson data(support::read_json_file(document_path));

    const auto parent = data.inheritsFrom();
    if (parent) {
        chain.push_back(versionid);
        if (std::find(chain.begin(), chain.end(), *parent) != chain.end()) {
            std::string cycle;
            for (const std::string& id : chain) {
                cycle += id + " -> ";
            }
            throw InvalidValueError("Versions inherit from each other in a cycle: " + cycle +
                                    *parent);
        }
        try {
            install_version(*parent, path, callback, chain);
        } catch (const VersionNotFound&) {
            // A parent nobody offers: the merge below reports its missing document.
        }
        data = inherit_json(std::move(data), path);
    }

    const std::string id = required(data.id(), "id");
    require_plain_name(id, "version id");
    const fs::path jar = path / "versions" / id / (id + ".jar");
    // The Java runtime's files start to arrive now, while the libraries and assets are fetched;
    // its installation proper comes in its turn below.
    std::optional<JvmRuntimeInstallation> runtime;
    if (const auto component = early_runtime_name(data)) {
        runtime.emplace(*component, path, true);
    }
    // The client jar is the biggest single file to check: hash it while the pools run.
    std::future<std::optional<FileCheck>> jar_check;
    if (data.downloads() && fs::is_regular_file(jar)) {
        jar_check = std::async(std::launch::async, check_file, jar);
    }
    install_libraries(id, required(data.libraries(), "libraries"), path, callback);
    install_assets(data, path, callback);

    if (data.json().contains("logging") && !data.json().at("logging").empty()) {
        const ClientJsonLoggingFile file = data.logging()->at("client").file();
        const std::string file_id = file.id();
        require_plain_name(file_id, "logging file id");
        download_file(file.url(), path / "assets" / "log_configs" / file_id,
                      verified(callback, file.sha1(), nullptr, path, named_size(file.json())));
    }

    if (const auto downloads = data.downloads()) {
        const ClientJsonDownloads client = downloads->at("client");
        const std::optional<FileCheck> checked =
            jar_check.valid() ? jar_check.get() : std::optional<FileCheck>();
        // A jar that still is what was hashed and matches is left alone, as the download
        // would leave it; anything else goes through the download (which checks again).
        if (!checked || !support::iequals_ascii(checked->sha1, client.sha1()) ||
            !checked->unchanged(jar)) {
            check_path_inside_minecraft_directory(path, jar);
            download_file(
                client.url(), jar,
                verified(callback, client.sha1(), nullptr, path, named_size(client.json())));
        }
    }

    if (!fs::is_regular_file(jar) && parent) {
        const fs::path parent_jar = path / "versions" / *parent / (*parent + ".jar");
        check_path_inside_minecraft_directory(path, parent_jar);
        check_path_inside_minecraft_directory(path, jar);
        fs::create_directories(jar.parent_path());
        // In one step: an interrupted copy must not leave a truncated jar that the next
        // installation takes for the client.
        support::atomic_copy(parent_jar, jar);
    }

    if (const auto java = data.javaVersion()) {
        callback.report_status("Install java runtime");
        if (runtime) {
            runtime->install(callback, std::nullopt);
        } else {
            install_jvm_runtime(java->component(), path, callback);
        }
    }
    callback.report_status("Installation complete");
}

}  // namespace

void install_libraries(const std::string& id, const std::vector<ClientJsonLibrary>& libraries,
                       const fs::path& path, const CallbackDict& callback,
                       std::optional<std::size_t> max_workers) {
    // The id names the folder that receives the natives.
    require_plain_name(id, "version id");
    const auto session = library_session();
    callback.report_status("Download Libraries");
    run_download_pool(
        libraries.size(),
        [&](std::size_t i) { download_library(libraries[i], id, path, callback, session.get()); },
        callback, max_workers);
}

void install_assets(const ClientJson& data, const fs::path& path, const CallbackDict& callback,
                    std::optional<std::size_t> max_workers) {
    const auto asset_index = data.assetIndex();
    if (!asset_index) {
        return;
    }
    callback.report_status("Download Assets");
    const auto session = library_session();
    const std::string assets = required(data.assets(), "assets");
    require_plain_name(assets, "asset index id");
    const fs::path index_path = path / "assets" / "indexes" / (assets + ".json");
    download_file(asset_index->url(), index_path,
                  verified(callback, asset_index->sha1(), session.get(), path,
                           named_size(asset_index->json())));
    // Read unordered: only the hashes matter.
    const nlohmann::json index =
        support::parse_unordered_json(support::read_file(index_path), index_path.string());
    const auto found_objects = index.find("objects");
    if (found_objects == index.end() || found_objects->is_null()) {
        throw MissingKeyError("objects");
    }

    // Each object once; big ones first so that the pool ends evenly.
    std::vector<std::pair<std::string, std::optional<std::uint64_t>>> objects;
    std::set<std::string> seen;
    for (const auto& object : *found_objects) {
        const auto hash = object.find("hash");
        if (hash == object.end() || hash->is_null()) {
            throw MissingKeyError("hash");
        }
        if (seen.insert(hash->get<std::string>()).second) {
            objects.emplace_back(hash->get<std::string>(), named_size(object));
        }
    }
    std::stable_sort(objects.begin(), objects.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });

    const std::string store = service_settings().vendor_assets;
    const fs::path objects_folder = path / "assets" / "objects";
    run_download_pool(
        objects.size(),
        [&](std::size_t i) {
            const std::string& hash = objects[i].first;
            // The hash names the object's folder and file.
            if (!is_sha1_text(hash)) {
                throw InvalidValueError("Invalid asset hash: " + hash);
            }
            const std::string prefix = hash.substr(0, 2);
            download_file(store + "/" + prefix + "/" + hash, objects_folder / prefix / hash,
                          verified(callback, hash, session.get(), path, objects[i].second));
        },
        callback, max_workers);
}

void install_minecraft_version(const std::string& version, const fs::path& minecraft_directory,
                               const CallbackDict& callback) {
    std::vector<std::string> chain;
    install_version(version, minecraft_directory, callback, chain);
}

}  // namespace rarurarez_idoredur_uri
