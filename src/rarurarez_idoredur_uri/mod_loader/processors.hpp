#pragma once
// The processors of a Forge install profile: Java programs, each named by the Maven coordinate of
// its jar, that turn the game's client jar into the patched one. Each runs as its own child
// process, with its arguments filled from a placeholder table. Internal to the library.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rarurarez_idoredur_uri/internal_types/forge_types.hpp"
#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

// Placeholder text ("{NAME}") -> replacement, in substitution order. Setting a placeholder again
// replaces its value in place.
class PlaceholderTable {
  public:
    void set(const std::string& placeholder, std::string value);
    // The value of exactly this placeholder, if the table has it.
    const std::string* find(const std::string& placeholder) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

  private:
    std::vector<std::pair<std::string, std::string>> entries_;
    // Each placeholder's place in entries_: a profile's data may hold any number of them.
    std::map<std::string, std::size_t, std::less<>> places_;
};

// What the profile gives the table: "{MINECRAFT_JAR}" (the client jar of the profile's top-level
// `minecraft`) and one "{KEY}" per `data` entry, from its `client` text (a bracketed coordinate
// becomes its library path, anything else stays as written). Throws MissingKeyError for a
// profile without `minecraft` or `data`, or a data entry without `client`.
PlaceholderTable profile_placeholders(const ForgeInstallProfile& profile,
                                      const std::filesystem::path& minecraft_directory);

// Adds the installation's own values: "{INSTALLER}", "{BINPATCH}", "{ROOT}" and "{SIDE}"
// ("client"), in this order; they win over data entries of the same names.
void add_installation_placeholders(PlaceholderTable& table, const std::string& installer_path,
                                   const std::string& lzma_path, const std::filesystem::path& root);

// java, "-cp", the classpath (each `classpath` coordinate's library path, then the jar's, joined
// with the platform's separator), the jar's main class, then the arguments: a whole-text
// placeholder takes its value, a bracketed coordinate its library path; finally every
// placeholder inside every element is replaced, in table order. Throws MissingKeyError for a
// processor without `jar`, `classpath` or `args`, and the jar's reading errors.
std::vector<std::string> processor_command(const ForgeInstallProcessor& processor,
                                           const PlaceholderTable& table,
                                           const std::filesystem::path& minecraft_directory,
                                           const std::string& java);

// Runs the client processors of the profile in order, one at a time, once every coordinate that
// any of them names has been resolved (a coordinate that would leave `libraries` throws
// InvalidValueError before the first runs), each with both output
// streams captured and, when given, `working_directory` as its working folder. Reports setMax
// (every processor counted), then per processor that runs "Running processor " + its jar and,
// once it has succeeded, setProgress with its position in the whole list.
//
// A processor succeeds when it exits with status 0 and every output the profile names with a
// digest (`outputs`: file -> SHA-1, both possibly placeholders) exists with that SHA-1. A
// non-zero status throws support::ProcessFailed (command, exit status, both outputs) and a
// missing or different output InvalidChecksum; the later processors do not run.
void run_client_processors(const ForgeInstallProfile& profile, const PlaceholderTable& table,
                           const std::filesystem::path& minecraft_directory,
                           const CallbackDict& callback, const std::string& java,
                           const std::optional<std::filesystem::path>& working_directory);

}  // namespace rarurarez_idoredur_uri
