/*
 * Builds the Java command line that launches an installed game version from its version document
 * and the caller's options. get_minecraft_command checks the version folder, reads and merges the
 * document, fixes the natives folder and builds the classpath with get_libraries. It then adds the
 * Java executable, JVM arguments, logging option, main class, game arguments, and the server and
 * feature flags, in that order. Argument lists go through Substituter, which computes the
 * placeholder table once per list on first use and replaces each known ${...} in one pass.
 */
#include "rarurarez_idoredur_uri/command.hpp"

#include <array>
#include <optional>
#include <system_error>
#include <utility>

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "rarurarez_idoredur_uri/natives.hpp"
#include "rarurarez_idoredur_uri/runtime.hpp"
#include "rarurarez_idoredur_uri/utils.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace rarurarez_idoredur_uri {
namespace {

namespace fs = std::filesystem;

// Every placeholder a template may hold; placeholder_values() gives their values by index.
constexpr std::array<std::string_view, 24> kPlaceholders = {
    "${natives_directory}",    "${launcher_name}",
    "${launcher_version}",     "${classpath}",
    "${auth_player_name}",     "${version_name}",
    "${game_directory}",       "${assets_root}",
    "${assets_index_name}",    "${auth_uuid}",
    "${auth_access_token}",    "${user_type}",
    "${version_type}",         "${user_properties}",
    "${resolution_width}",     "${resolution_height}",
    "${game_assets}",          "${auth_session}",
    "${library_directory}",    "${classpath_separator}",
    "${quickPlayPath}",        "${quickPlaySingleplayer}",
    "${quickPlayMultiplayer}", "${quickPlayRealms}",
};

using Values = std::array<std::string, kPlaceholders.size()>;

// The usual truth of an option's JSON value (absent and null are false).
bool flag(const MinecraftOptions& options, const char* key) {
    // Options whose JSON is not an object have no flags.
    const Json& raw = options.json();
    if (!raw.is_object()) {
        return false;
    }
    const auto it = raw.find(key);
    return it != raw.end() && truthy(*it);
}

// Quick-play values fall back to their marker when absent, null or empty.
std::string or_marker(const std::optional<std::string>& value, const char* marker) {
    // Unlike value_or, an empty string also gives the marker: "" for quickPlayPath yields
    // "{quickPlayPath}".
    return value && !value->empty() ? *value : std::string(marker);
}

Values placeholder_values(const ClientJson& versionData, const fs::path& path,
                          const MinecraftOptions& options, const std::string& classpath) {
    const std::string game = path.string();
    // Required values are read in table order, so the first missing one is the one reported.
    std::string natives = required(options.nativesDirectory(), "nativesDirectory");
    // Read on every call, so a missing data file fails even when the option names a version.
    const std::string library_version = get_library_version();
    const std::string id = required(versionData.id(), "id");
    // Entries follow kPlaceholders index for index, so inserting or moving one here without the
    // same change there gives wrong values. auth_access_token and auth_session both take the
    // token, user_type is always "msa" and user_properties always "{}".
    return Values{
        std::move(natives),
        options.launcherName().value_or("rarurarez-idoredur-uri"),
        options.launcherVersion().value_or(library_version),
        classpath,
        options.username().value_or("{username}"),
        id,
        options.gameDirectory().value_or(game),
        (path / "assets").string(),
        versionData.assets().value_or(id),
        options.uuid().value_or("{uuid}"),
        options.token().value_or("{token}"),
        "msa",
        required(versionData.type(), "type"),
        "{}",
        options.resolutionWidth().value_or("854"),
        options.resolutionHeight().value_or("480"),
        (path / "assets" / "virtual" / "legacy").string(),
        options.token().value_or("{token}"),
        (path / "libraries").string(),
        get_classpath_separator(),
        or_marker(options.quickPlayPath(), "{quickPlayPath}"),
        or_marker(options.quickPlaySingleplayer(), "{quickPlaySingleplayer}"),
        or_marker(options.quickPlayMultiplayer(), "{quickPlayMultiplayer}"),
        or_marker(options.quickPlayRealms(), "{quickPlayRealms}"),
    };
}

// One left-to-right pass: inserted values are never scanned again. No placeholder is a prefix
// of another (each ends with the only "}" it holds), so the first match is the match.
std::string substitute(std::string_view text, const Values& values) {
    std::string out;
    out.reserve(text.size());
    std::size_t done = 0;
    // Each step resumes the search at at, which has moved past a match or past an unknown "${".
    for (std::size_t at = text.find("${"); at != std::string_view::npos; at = text.find("${", at)) {
        std::size_t matched = kPlaceholders.size();
        for (std::size_t i = 0; i < kPlaceholders.size(); ++i) {
            // Unknown placeholders such as "${foo}" stay in the text as written.
            if (text.substr(at).starts_with(kPlaceholders[i])) {
                matched = i;
                break;
            }
        }
        if (matched == kPlaceholders.size()) {
            // Skipping just the two characters means a "${" inside an unknown one is still found:
            // in "${x${classpath}" the search restarts at 2 and matches at 3.
            at += 2;
            continue;
        }
        // Copies the untouched text since the previous match, then the value: with classpath
        // "a.jar", "-cp ${classpath}" becomes "-cp a.jar".
        out.append(text.substr(done, at - done));
        out.append(values[matched]);
        at += kPlaceholders[matched].size();
        done = at;
    }
    // The rest after the last match, or the whole text when nothing matched.
    out.append(text.substr(done));
    return out;
}

// Substitutes several texts against one table, computed when the first text needs it.
class Substituter {
  public:
    Substituter(const ClientJson& versionData, const fs::path& path,
                const MinecraftOptions& options, const std::string& classpath)
        : versionData_(versionData), path_(path), options_(options), classpath_(classpath) {}

    // The table is built on the first call only, so a list with no text items never reads the
    // required values and never throws for them.
    std::string operator()(std::string_view text) {
        if (!values_) {
            values_ = placeholder_values(versionData_, path_, options_, classpath_);
        }
        return substitute(text, *values_);
    }

  private:
    // These are references only, so a Substituter must not outlive the arguments it was built
    // from.
    const ClientJson& versionData_;
    const fs::path& path_;
    const MinecraftOptions& options_;
    const std::string& classpath_;
    std::optional<Values> values_;
};

// The Java executable: the option, else the version's own runtime (or "java" when it is not
// installed), else the default option.
std::string java_executable(const ClientJson& data, const fs::path& path,
                            const MinecraftOptions& options) {
    if (const auto executable = options.executablePath()) {
        return *executable;
    }
    if (const auto java_version = data.javaVersion()) {
        return get_executable_path(java_version->component(), path).value_or("java");
    }
    return options.defaultExecutablePath().value_or("java");
}

void append(std::vector<std::string>& to, std::vector<std::string> items) {
    // Moves the items, since each vector is taken by value.
    to.insert(to.end(), std::make_move_iterator(items.begin()),
              std::make_move_iterator(items.end()));
}

}  // namespace

std::string replace_arguments(std::string_view argstr, const ClientJson& versionData,
                              const std::filesystem::path& path, const MinecraftOptions& options,
                              const std::string& classpath) {
    // Builds a fresh table on each call; get_arguments and get_arguments_string share one table
    // per list instead.
    return substitute(argstr, placeholder_values(versionData, path, options, classpath));
}

std::vector<std::string> get_arguments(const std::vector<ClientJsonArgument>& data,
                                       const ClientJson& versionData,
                                       const std::filesystem::path& path,
                                       const MinecraftOptions& options,
                                       const std::string& classpath) {
    Substituter fill(versionData, path, options, classpath);
    std::vector<std::string> arguments;
    for (const auto& item : data) {
        // Plain text items are always kept.
        if (const auto* text = std::get_if<std::string>(&item)) {
            arguments.push_back(fill(*text));
            continue;
        }
        const auto& rule = std::get<ClientJsonArgumentRule>(item);
        // A rule item is kept only when both rule lists, where present, pass for these options;
        // its value is required only then.
        if (const auto rules = rule.compatibilityRules();
            rules && !parse_rule_list(*rules, options)) {
            continue;
        }
        if (const auto rules = rule.rules(); rules && !parse_rule_list(*rules, options)) {
            continue;
        }
        for (const auto& value : required(rule.value(), "value")) {
            arguments.push_back(fill(value));
        }
    }
    return arguments;
}

std::vector<std::string> get_arguments_string(const ClientJson& versionData,
                                              const std::filesystem::path& path,
                                              const MinecraftOptions& options,
                                              const std::string& classpath) {
    const std::string text = required(versionData.minecraftArguments(), "minecraftArguments");
    Substituter fill(versionData, path, options, classpath);
    std::vector<std::string> arguments;
    // Every single blank separates: two in a row give an empty argument.
    for (const std::string& piece : support::split(text, ' ')) {
        arguments.push_back(fill(piece));
    }
    // These four are added as written, not substituted, with the same defaults of 854 and 480 as
    // the placeholders.
    if (flag(options, "customResolution")) {
        arguments.push_back("--width");
        arguments.push_back(options.resolutionWidth().value_or("854"));
        arguments.push_back("--height");
        arguments.push_back(options.resolutionHeight().value_or("480"));
    }
    if (flag(options, "demo")) {
        arguments.push_back("--demo");
    }
    return arguments;
}

std::string get_libraries(const ClientJson& data, const std::filesystem::path& path) {
    const std::string separator = get_classpath_separator();
    // Library rules are judged with default options, not the caller's.
    const MinecraftOptions no_options;
    std::string classpath;
    for (const auto& library : required(data.libraries(), "libraries")) {
        if (const auto rules = library.rules(); rules && !parse_rule_list(*rules, no_options)) {
            continue;
        }
        const std::string name = required(library.name(), "name");
        // Each kept library adds its jar and a separator; the version jar closes the list without
        // one.
        classpath += get_library_path(name, path) + separator;

        // An empty result means the library has no native part here.
        const std::string native = get_natives(library);
        if (native.empty()) {
            continue;
        }
        const auto downloads = library.downloads();
        std::optional<std::string> listed_path;
        if (downloads) {
            // With downloads present, the classifiers are required; the entry's path, when listed,
            // names the native jar.
            const auto classifier = required(downloads->classifiers(), "classifiers").at(native);
            if (classifier.contains("path")) {
                listed_path = classifier.path();
            }
        }
        if (listed_path) {
            // The document's relative path is appended as written (forward slashes).
            classpath += (path / "libraries" / *listed_path).string() + separator;
        } else {
            // Where the library installer keeps it: beside the library's own jar.
            // group:artifact:version of the name (it has those, get_library_path took it).
            const std::string coordinate = name.substr(0, name.find('@'));
            // Three finds stop at the third colon. "org.x:lib:1.0@jar" with native "natives-linux"
            // gives coordinate "org.x:lib:1.0", cut npos, and "org.x:lib:1.0:natives-linux"; a
            // fourth part, as in "g:a:v:c", is cut off.
            std::size_t cut = coordinate.find(':');
            cut = coordinate.find(':', cut + 1);
            cut = coordinate.find(':', cut + 1);
            classpath +=
                get_library_path(coordinate.substr(0, cut) + ":" + native, path) + separator;
        }
    }
    // The document's own id is needed only when it names no other version's jar.
    const std::string jar = data.jar() ? *data.jar() : required(data.id(), "id");
    // The version jar sits at versions/<jar>/<jar>.jar.
    classpath += (path / "versions" / jar / (jar + ".jar")).string();
    return classpath;
}

std::vector<std::string> get_minecraft_command(const std::string& version,
                                               const std::filesystem::path& minecraft_directory,
                                               const MinecraftOptions& options) {
    const fs::path& path = minecraft_directory;
    // An id that is no plain folder name can never have been installed.
    std::error_code ignored;
    if (!is_plain_name(version) || !fs::is_directory(path / "versions" / version, ignored)) {
        throw VersionNotFound(version);
    }
    // A copy, so the natives default set below never reaches the caller's options.
    MinecraftOptions own_options = options;
    ClientJson data(support::read_json_file(version_document_path(path, version)));
    // Inherited documents are merged before anything reads id, libraries or arguments.
    if (data.contains("inheritsFrom")) {
        data = inherit_json(std::move(data), path);
    }

    const std::string natives_default =
        (path / "versions" / required(data.id(), "id") / "natives").string();
    // The id's natives folder is used only when the caller set none; from here on nativesDirectory
    // is always set, which the fallback below relies on.
    own_options.set_nativesDirectory(own_options.nativesDirectory().value_or(natives_default));
    const std::string classpath = get_libraries(data, path);

    std::vector<std::string> command;
    command.push_back(java_executable(data, path, own_options));
    if (const auto jvm_arguments = own_options.jvmArguments()) {
        append(command, *jvm_arguments);
    }

    const Json& raw = data.json();
    const auto arguments_it = raw.find("arguments");
    // Checked on the raw JSON: only an arguments object holding jvm selects the document's JVM
    // list; otherwise the library path and -cp are added directly.
    const bool has_jvm =
        arguments_it != raw.end() && arguments_it->is_object() && arguments_it->contains("jvm");
    if (has_jvm) {
        append(command, get_arguments(required(data.arguments()->jvm(), "jvm"), data, path,
                                      own_options, classpath));
    } else {
        command.push_back("-Djava.library.path=" + *own_options.nativesDirectory());
        command.push_back("-cp");
        command.push_back(classpath);
    }

    if (flag(own_options, "enableLoggingConfig")) {
        // This applies only with the option on and a non-empty logging entry; the client argument
        // gets ${path} replaced by the config file's path, without the placeholder table.
        if (const auto logging = data.logging(); logging && !logging->empty()) {
            const auto client = logging->at("client");
            const std::string config =
                (path / "assets" / "log_configs" / client.file().id()).string();
            std::string argument = client.argument();
            support::replace_all(argument, "${path}", config);
            command.push_back(std::move(argument));
        }
    }

    command.push_back(required(data.mainClass(), "mainClass"));

    // A document with minecraftArguments takes the single-string form even when it also has an
    // arguments object.
    if (data.contains("minecraftArguments")) {
        append(command, get_arguments_string(data, path, own_options, classpath));
    } else {
        const auto arguments = required(data.arguments(), "arguments");
        append(command, get_arguments(required(arguments.game(), "game"), data, path, own_options,
                                      classpath));
    }

    if (const auto server = own_options.server()) {
        command.push_back("--server");
        command.push_back(*server);
        // A port is added only together with a server.
        if (const auto port = own_options.port()) {
            command.push_back("--port");
            command.push_back(*port);
        }
    }
    if (flag(own_options, "disableMultiplayer")) {
        command.push_back("--disableMultiplayer");
    }
    if (flag(own_options, "disableChat")) {
        command.push_back("--disableChat");
    }
    return command;
}

}  // namespace rarurarez_idoredur_uri
