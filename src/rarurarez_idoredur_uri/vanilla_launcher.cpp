/*
 * Converts between the official launcher's launcher_profiles.json and VanillaLauncherProfile
 * records. Loading turns each stored entry into a record; adding does the reverse and writes the
 * whole document back. Two helpers turn a record into launch options or a version id. Every
 * conversion that starts from a caller's record first passes it through
 * _is_vanilla_launcher_profile_valid via check_valid. The profiles file is read anew on each call,
 * and each write replaces it as a whole.
 */
#include "rarurarez_idoredur_uri/vanilla_launcher.hpp"

#include <optional>
#include <system_error>
#include <utility>

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/internal_types/vanilla_launcher_types.hpp"
#include "rarurarez_idoredur_uri/utils.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/random.hpp"
#include "support/text.hpp"

namespace rarurarez_idoredur_uri {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "launcher_profiles.json";

// The member, or nullptr when it is absent or null.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Accepts a missing, null or string member; any other type fails.
bool absent_or_text(const Json& object, const char* key) {
    const Json* value = member(object, key);
    return value == nullptr || value->is_string();
}

void write_document(const fs::path& file, const Json& document) {
    // One atomic replacement: a failed write leaves the player's profiles as they were.
    support::atomic_write(file, support::dump_document(document, 4, false));
}

void check_valid(const VanillaLauncherProfile& vanilla_profile) {
    if (!_is_vanilla_launcher_profile_valid(vanilla_profile)) {
        throw InvalidVanillaLauncherProfile(vanilla_profile);
    }
}

}  // namespace

// name and versionType must be strings, and versionType must be one of the three kinds. A custom
// profile needs a non-null version. gameDirectory and javaExecutable may be absent, null or text.
// javaArguments, when present, must be an array of strings. customResolution, when present, must
// be an object with integer height and width. Other top-level keys are allowed.
bool _is_vanilla_launcher_profile_valid(const VanillaLauncherProfile& vanilla_profile) {
    const Json& profile = vanilla_profile.json();
    const Json* name = member(profile, "name");
    if (name == nullptr || !name->is_string()) {
        return false;
    }
    const Json* type = member(profile, "versionType");
    if (type == nullptr || !type->is_string()) {
        return false;
    }
    const auto& version_type = type->get_ref<const std::string&>();
    if (version_type != "latest-release" && version_type != "latest-snapshot" &&
        version_type != "custom") {
        return false;
    }
    if (version_type == "custom" && member(profile, "version") == nullptr) {
        return false;
    }
    if (!absent_or_text(profile, "gameDirectory") || !absent_or_text(profile, "javaExecutable")) {
        return false;
    }
    if (const Json* arguments = member(profile, "javaArguments")) {
        if (!arguments->is_array()) {
            return false;
        }
        for (const auto& argument : *arguments) {
            if (!argument.is_string()) {
                return false;
            }
        }
    }
    if (const Json* resolution = member(profile, "customResolution")) {
        // Size 2 with both keys present rules out extra members: {"height":1,"width":2,"x":3}
        // fails.
        if (!resolution->is_object() || resolution->size() != 2) {
            return false;
        }
        const Json* height = member(*resolution, "height");
        const Json* width = member(*resolution, "width");
        if (height == nullptr || !height->is_number_integer() || width == nullptr ||
            !width->is_number_integer()) {
            return false;
        }
    }
    return true;
}

std::vector<VanillaLauncherProfile> load_vanilla_launcher_profiles(
    const std::filesystem::path& minecraft_directory) {
    const VanillaLauncherProfilesJson document(
        support::read_json_file(minecraft_directory / kFileName));
    std::vector<VanillaLauncherProfile> profiles;
    // Each stored entry becomes one record, whatever its key. The two latest kinds get fixed
    // names; any other type needs a stored name.
    for (const auto& [key, entry] : document.profiles().entries()) {
        VanillaLauncherProfile profile;
        const std::string type = required(entry.type(), "type");
        if (type == "latest-release") {
            profile.set_name("Latest release");
        } else if (type == "latest-snapshot") {
            profile.set_name("Latest snapshot");
        } else {
            profile.set_name(required(entry.name(), "name"));
        }
        const std::string last_version = required(entry.lastVersionId(), "lastVersionId");
        // "latest-release" or "latest-snapshot" becomes that kind with a null version. Any other
        // id, such as "1.20.1", becomes a custom profile with that version.
        if (last_version == "latest-release" || last_version == "latest-snapshot") {
            profile.set_versionType(last_version);
            profile.set_version(std::nullopt);
        } else {
            profile.set_versionType("custom");
            profile.set_version(last_version);
        }
        // Missing fields are stored as explicit nulls, which the getters and member read as
        // absent.
        profile.set_gameDirectory(entry.gameDir());
        profile.set_javaExecutable(entry.javaDir());
        if (const auto arguments = entry.javaArgs()) {
            // The stored javaArgs is one text, split at blanks into separate arguments.
            profile.set_javaArguments(support::split(*arguments, ' '));
        } else {
            profile.set_javaArguments(std::nullopt);
        }
        if (const auto resolution = entry.resolution()) {
            profile.set_customResolution(
                VanillaLauncherProfileResolution(resolution->height(), resolution->width()));
        } else {
            profile.set_customResolution(std::nullopt);
        }
        profiles.push_back(std::move(profile));
    }
    return profiles;
}

MinecraftOptions vanilla_launcher_profile_to_minecraft_options(
    const VanillaLauncherProfile& vanilla_profile) {
    // Only keys the profile holds are copied. Width and height become text, so 854 becomes "854".
    check_valid(vanilla_profile);
    MinecraftOptions options;
    if (const auto directory = vanilla_profile.gameDirectory()) {
        options.set_gameDirectory(*directory);
    }
    if (const auto executable = vanilla_profile.javaExecutable()) {
        options.set_executablePath(*executable);
    }
    if (const auto arguments = vanilla_profile.javaArguments()) {
        options.set_jvmArguments(*arguments);
    }
    if (const auto resolution = vanilla_profile.customResolution()) {
        options.set_customResolution(true);
        options.set_resolutionWidth(std::to_string(resolution->width()));
        options.set_resolutionHeight(std::to_string(resolution->height()));
    }
    return options;
}

std::string get_vanilla_launcher_profile_version(const VanillaLauncherProfile& vanilla_profile) {
    check_valid(vanilla_profile);
    // check_valid guarantees a string versionType here. The latest kinds are resolved by fetching
    // the manifest on each call.
    const std::string type = *vanilla_profile.versionType();
    if (type == "latest-release") {
        return get_latest_version().release();
    }
    if (type == "latest-snapshot") {
        return get_latest_version().snapshot();
    }
    return required(vanilla_profile.version(), "version");
}

void add_vanilla_launcher_profile(const std::filesystem::path& minecraft_directory,
                                  const VanillaLauncherProfile& vanilla_profile) {
    check_valid(vanilla_profile);
    const fs::path file = minecraft_directory / kFileName;
    // The existing document is written back whole, so other profiles, settings and unknown keys
    // survive.
    Json document = support::read_json_file(file);

    const Json& profile = vanilla_profile.json();
    Json entry = Json::object();
    entry["name"] = profile.at("name");
    const std::string& type = profile.at("versionType").get_ref<const std::string&>();
    // The reverse of the load mapping: a custom profile stores its version id, and the two latest
    // kinds store the kind name itself.
    entry["lastVersionId"] = type == "custom" ? profile.at("version") : Json(type);
    // Null members are left out of the entry rather than written as null.
    if (const Json* directory = member(profile, "gameDirectory")) {
        entry["gameDir"] = *directory;
    }
    if (const Json* executable = member(profile, "javaExecutable")) {
        entry["javaDir"] = *executable;
    }
    if (const auto arguments = vanilla_profile.javaArguments()) {
        // Arguments are joined with single blanks, mirroring the split on load.
        entry["javaArgs"] = support::join(*arguments, " ");
    }
    if (const auto resolution = vanilla_profile.customResolution()) {
        entry["resolution"] =
            Json{{"height", resolution->height()}, {"width", resolution->width()}};
    }
    // Both times are local wall-clock times without an offset, taken in two separate calls.
    entry["created"] = DateTime::local_now().to_string();
    entry["lastUsed"] = DateTime::local_now().to_string();
    // Every added entry has type custom, so loading it back takes its name from the stored name.
    entry["type"] = "custom";

    // The structure is checked after the entry is built. When profiles is missing or not an
    // object, the call throws before anything is written.
    if (!document.is_object() || !document.contains("profiles")) {
        throw MissingKeyError("profiles");
    }
    Json& profiles = document["profiles"];
    if (!profiles.is_object()) {
        throw WrongTypeError("profiles", "type must be object");
    }
    // Keys are random UUIDs, redrawn until unused, so an added profile never replaces an existing
    // one.
    std::string key = support::uuid4();
    while (profiles.contains(key)) {
        key = support::uuid4();
    }
    profiles[key] = std::move(entry);
    write_document(file, document);
}

bool do_vanilla_launcher_profiles_exists(const std::filesystem::path& minecraft_directory) {
    std::error_code ignored;
    return fs::is_regular_file(minecraft_directory / kFileName, ignored);
}

// Writes an empty document with profiles, settings and version 3, overwriting any file already
// there without reading it.
void create_empty_vanilla_launcher_profiles_file(const std::filesystem::path& minecraft_directory) {
    Json document = Json::object();
    document["profiles"] = Json::object();
    document["settings"] = Json::object();
    document["version"] = 3;
    write_document(minecraft_directory / kFileName, document);
}

// Leaves an existing regular file untouched, without checking its contents.
void ensure_vanilla_launcher_profiles_exists(const std::filesystem::path& minecraft_directory) {
    if (!do_vanilla_launcher_profiles_exists(minecraft_directory)) {
        create_empty_vanilla_launcher_profiles_file(minecraft_directory);
    }
}

}  // namespace rarurarez_idoredur_uri
