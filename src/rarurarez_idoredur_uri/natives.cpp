/*
 * Works out which native archive a library entry has on the running system, and unpacks those
 * archives for an installed version into one folder. extract_natives reads the version's document,
 * passing it through inherit_json when it names a parent. It keeps the libraries whose rules allow
 * them and asks get_natives for each one's classifier. It then builds the archive's path from the
 * library's jar path and hands it to extract_natives_file with the entry's exclude prefixes.
 */
#include "rarurarez_idoredur_uri/natives.hpp"

#include <string_view>
#include <system_error>

#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "support/json.hpp"
#include "support/text.hpp"
#include "support/zip.hpp"

namespace rarurarez_idoredur_uri {

namespace fs = std::filesystem;

std::string get_natives(const ClientJsonLibrary& data) {
    const platform::OsFacts facts = platform::os_facts();
    // Replaces "${arch}" in the classifier: on a 64-bit build, "natives-windows-${arch}" becomes
    // "natives-windows-64".
    const std::string arch = facts.is_64bit ? "64" : "32";
    const auto natives = data.natives();
    if (!natives) {
        return "";
    }
    // Any system other than "Windows" or "Darwin" uses the "linux" key.
    std::string key = "linux";
    if (facts.system == "Windows") {
        key = "windows";
    } else if (facts.system == "Darwin") {
        key = "osx";
    }
    std::optional<std::string> classifier = natives->find(key);
    // An entry without natives, or without one for this system, gives "", which makes
    // extract_natives skip the library.
    if (!classifier) {
        return "";
    }
    support::replace_all(*classifier, "${arch}", arch);
    return *classifier;
}

void extract_natives_file(const std::string& filename, const std::string& extract_path,
                          const NativesExtractData& extract_data) {
    // An existing folder is not an error here; other failures are left to the create_directories
    // calls below, which throw.
    std::error_code ignored;
    fs::create_directory(extract_path, ignored);
    const support::ZipReader archive{fs::path(filename)};
    const bool windows = platform::os_facts().system == "Windows";
    for (const std::string& name : archive.names()) {
        bool excluded = false;
        // A plain prefix test on the member name: "META-INF/" leaves out every member under that
        // folder.
        for (const std::string& prefix : extract_data.at("exclude")) {
            if (name.starts_with(prefix)) {
                excluded = true;
                break;
            }
        }
        if (excluded) {
            continue;
        }
        const fs::path target = fs::path(extract_path) / support::safe_member_path(name, windows);
        if (target.has_parent_path()) {
            fs::create_directories(target.parent_path());
        }
        // A name ending in '/' is a folder entry, so the folder is made and nothing is extracted.
        if (name.ends_with('/')) {
            if (!fs::is_directory(target)) {
                fs::create_directory(target);
            }
            continue;
        }
        // Written beside the target and renamed over it: several workers may unpack archives
        // that share a member into one folder at once, and each sees a whole file.
        archive.extract_to(name, target);
    }
}

void extract_natives(const std::string& version, const fs::path& minecraft_directory,
                     const fs::path& extract_path) {
    const fs::path document_path = version_document_path(minecraft_directory, version);
    if (!fs::is_regular_file(document_path)) {
        throw VersionNotFound(version);
    }
    ClientJson data(support::read_json_file(document_path));
    if (data.inheritsFrom()) {
        data = inherit_json(std::move(data), minecraft_directory);
    }
    const std::string target = extract_path.string();
    const auto libraries = data.libraries();
    if (!libraries) {
        throw MissingKeyError("libraries");
    }
    for (const ClientJsonLibrary& library : *libraries) {
        // Rules are judged with default options, and a library without rules is always kept.
        if (const auto rules = library.rules();
            rules && !parse_rule_list(*rules, MinecraftOptions())) {
            continue;
        }
        const auto name = library.name();
        if (!name) {
            throw MissingKeyError("name");
        }
        const fs::path jar_path = get_library_path(*name, minecraft_directory);
        const std::string classifier = get_natives(library);
        if (classifier.empty()) {
            continue;
        }
        const std::string file_name = jar_path.filename().string();
        const auto dot = file_name.rfind('.');
        // Only the last dot splits the name: "lwjgl-3.3.1.jar" with classifier "natives-linux"
        // gives "lwjgl-3.3.1-natives-linux.jar". A name with no dot gets the classifier appended
        // and no extension.
        const std::string stem = dot == std::string::npos ? file_name : file_name.substr(0, dot);
        const std::string extension = dot == std::string::npos ? "" : file_name.substr(dot);
        const fs::path archive = jar_path.parent_path() / (stem + "-" + classifier + extension);
        extract_natives_file(
            archive.string(), target,
            library.extract().value_or(NativesExtractData(Json{{"exclude", Json::array()}})));
    }
}

}  // namespace rarurarez_idoredur_uri
