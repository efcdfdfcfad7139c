/*
 * Builds and runs the client-side processors of a Forge install profile. A PlaceholderTable is
 * filled first from the profile by profile_placeholders and then from the installation by
 * add_installation_placeholders. run_client_processors then resolves every coordinate of every
 * client processor before any of them runs. For each client processor it builds the command with
 * processor_command, runs it as a child process and checks its declared outputs by SHA-1. Table
 * entries keep insertion order, and that order is also the order in which placeholders are
 * substituted inside command elements.
 */
#include "rarurarez_idoredur_uri/mod_loader/processors.hpp"

#include <system_error>

#include "rarurarez_idoredur_uri/exceptions.hpp"
#include "rarurarez_idoredur_uri/helper.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace rarurarez_idoredur_uri {

namespace fs = std::filesystem;

namespace {

// Text shorter than two characters is never bracketed, so "" or "[" stays literal.
bool is_bracketed(const std::string& text) {
    return text.size() >= 2 && text.front() == '[' && text.back() == ']';
}

// A bracketed coordinate's library path; any other text as it is.
std::string resolve_coordinate(const std::string& text, const fs::path& minecraft_directory) {
    // Strips both brackets before mapping into the libraries folder: "[net.x:tool:1.0]" becomes
    // get_library_path("net.x:tool:1.0", ...).
    return is_bracketed(text)
               ? get_library_path(text.substr(1, text.size() - 2), minecraft_directory)
               : text;
}

// A whole-text placeholder's value (or the text), then a bracketed coordinate's path.
std::string resolve_argument(const std::string& argument, const PlaceholderTable& table,
                             const fs::path& minecraft_directory) {
    // Only an exact match of the whole argument is looked up here; placeholders embedded in longer
    // text are handled later by processor_command's substitution pass.
    const std::string* value = table.find(argument);
    // The looked-up value also goes through the bracket check, so a value that is itself a
    // bracketed coordinate also becomes a library path.
    return resolve_coordinate(value != nullptr ? *value : argument, minecraft_directory);
}

// A digest as profiles write it: the text between single quotes.
std::string unquoted(std::string text) {
    // "'ab12'" becomes "ab12"; text with a quote on only one end keeps it and is compared as
    // written.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

// Accepts a processor without `outputs` unchecked; otherwise each named file must hash to its
// resolved, unquoted digest.
void check_outputs(const ForgeInstallProcessor& processor, const PlaceholderTable& table,
                   const fs::path& minecraft_directory) {
    const auto outputs = processor.outputs();
    if (!outputs) {
        return;
    }
    for (const auto& [file, digest] : outputs->entries()) {
        const fs::path path = resolve_argument(file, table, minecraft_directory);
        const std::string expected = unquoted(resolve_argument(digest, table, minecraft_directory));
        // The error_code overload makes a failure to inspect the path count as no regular file
        // instead of throwing.
        std::error_code error;
        const std::string actual =
            fs::is_regular_file(path, error) ? get_sha1_hash(path) : std::string("no file");
        if (actual != expected) {
            throw InvalidChecksum(required(processor.jar(), "jar"), path.string(), expected,
                                  actual);
        }
    }
}

// Resolves every coordinate the processor names (its jar, classpath, arguments and outputs), so
// that one whose path would leave `libraries` (get_library_path refuses it) stops the
// installation before any processor has run.
void check_coordinates(const ForgeInstallProcessor& processor, const PlaceholderTable& table,
                       const fs::path& minecraft_directory) {
    // Results are discarded; only a refusal thrown by get_library_path matters here.
    get_library_path(required(processor.jar(), "jar"), minecraft_directory);
    for (const std::string& coordinate : required(processor.classpath(), "classpath")) {
        get_library_path(coordinate, minecraft_directory);
    }
    for (const std::string& argument : required(processor.args(), "args")) {
        resolve_argument(argument, table, minecraft_directory);
    }
    if (const auto outputs = processor.outputs()) {
        for (const auto& [file, digest] : outputs->entries()) {
            resolve_argument(file, table, minecraft_directory);
            resolve_argument(digest, table, minecraft_directory);
        }
    }
}

}  // namespace

void PlaceholderTable::set(const std::string& placeholder, std::string value) {
    // try_emplace inserts only an absent placeholder, recording the index its new entry will get;
    // an existing one keeps its earlier place and index.
    const auto [place, added] = places_.try_emplace(placeholder, entries_.size());
    if (added) {
        entries_.emplace_back(placeholder, std::move(value));
    } else {
        // Replacing in place keeps the first-set order, so a later set never moves a placeholder
        // later in substitution.
        entries_[place->second].second = std::move(value);
    }
}

const std::string* PlaceholderTable::find(const std::string& placeholder) const {
    const auto place = places_.find(placeholder);
    // The returned pointer stays valid only until a set that adds an entry, since entries_ may
    // reallocate.
    return place == places_.end() ? nullptr : &entries_[place->second].second;
}

PlaceholderTable profile_placeholders(const ForgeInstallProfile& profile,
                                      const fs::path& minecraft_directory) {
    const std::string minecraft = required(profile.minecraft(), "minecraft");
    PlaceholderTable table;
    // For `minecraft` "1.20.1" this is <dir>/versions/1.20.1/1.20.1.jar.
    table.set("{MINECRAFT_JAR}",
              (minecraft_directory / "versions" / minecraft / (minecraft + ".jar")).string());
    for (const auto& [key, sides] : required(profile.data(), "data").entries()) {
        // A data key "MAPPINGS" becomes the placeholder "{MAPPINGS}"; only the client side of each
        // entry is used.
        table.set("{" + key + "}", resolve_coordinate(sides.at("client"), minecraft_directory));
    }
    return table;
}

void add_installation_placeholders(PlaceholderTable& table, const std::string& installer_path,
                                   const std::string& lzma_path, const fs::path& root) {
    // Set after the profile's data, so a data entry of one of these names keeps its place but
    // takes the installation's value.
    table.set("{INSTALLER}", installer_path);
    table.set("{BINPATCH}", lzma_path);
    table.set("{ROOT}", root.string());
    table.set("{SIDE}", "client");
}

std::vector<std::string> processor_command(const ForgeInstallProcessor& processor,
                                           const PlaceholderTable& table,
                                           const fs::path& minecraft_directory,
                                           const std::string& java) {
    const std::string jar = get_library_path(required(processor.jar(), "jar"), minecraft_directory);
    std::vector<std::string> classpath;
    for (const std::string& coordinate : required(processor.classpath(), "classpath")) {
        classpath.push_back(get_library_path(coordinate, minecraft_directory));
    }
    // The processor's own jar goes last, after every classpath dependency.
    classpath.push_back(jar);
    const std::string main_class = get_jar_mainclass(jar);

    std::vector<std::string> command{
        java, "-cp", support::join(classpath, get_classpath_separator()), main_class};
    for (const std::string& argument : required(processor.args(), "args")) {
        command.push_back(resolve_argument(argument, table, minecraft_directory));
    }
    // Runs placeholder by placeholder in table order over every element, so text inserted by an
    // earlier value can be replaced by a later placeholder; e.g. "--out={ROOT}/x" with {ROOT} =
    // /game becomes "--out=/game/x".
    for (const auto& [placeholder, value] : table.entries()) {
        for (std::string& element : command) {
            support::replace_all(element, placeholder, value);
        }
    }
    return command;
}

void run_client_processors(const ForgeInstallProfile& profile, const PlaceholderTable& table,
                           const fs::path& minecraft_directory, const CallbackDict& callback,
                           const std::string& java,
                           const std::optional<fs::path>& working_directory) {
    const std::vector<ForgeInstallProcessor> processors =
        required(profile.processors(), "processors");
    // First pass only validates: nothing runs until every client processor's coordinates resolve.
    for (const ForgeInstallProcessor& processor : processors) {
        if (processor.is_for_client()) {
            check_coordinates(processor, table, minecraft_directory);
        }
    }
    // The maximum counts every processor, server-only ones included, while setProgress below gets
    // the 0-based position in that full list (the third processor reports 2).
    callback.report_max(static_cast<int>(processors.size()));
    for (std::size_t position = 0; position < processors.size(); ++position) {
        const ForgeInstallProcessor& processor = processors[position];
        if (!processor.is_for_client()) {
            continue;
        }
        callback.report_status("Running processor " + required(processor.jar(), "jar"));
        const std::vector<std::string> command =
            processor_command(processor, table, minecraft_directory, java);
        support::ProcessOptions options;
        options.working_directory = working_directory;
        // stdout and stderr stay separate so each is captured on its own for ProcessFailed.
        options.merge_stderr = false;
        // Throws on a failing status, so outputs are checked only after a successful exit and no
        // later processor runs.
        support::run_checked_process(command, options);
        check_outputs(processor, table, minecraft_directory);
        callback.report_progress(static_cast<int>(position));
    }
}

}  // namespace rarurarez_idoredur_uri
