#pragma once
// The launcher's settings record and its file config.json in the data folder.

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace vardeen {

// The keys of the record, in the order of the file.
inline constexpr std::array<std::string_view, 9> kConfigKeys = {
    "nickname",        "uuid",     "ram",          "fullscreen",
    "close_on_launch", "jvm_args", "install_path", "is_setup_complete",
    "last_version",
};

// Every value is held as the JSON value it was given or loaded as (any type, null included) and
// reaches its readers unchanged. Each single read or store of a key is indivisible across
// threads; nothing spans several keys.
class Config {
  public:
    // The defaults, for the data folder `folder` whose settings file is `file`: a new random
    // `uuid` each time, `install_path` the folder.
    Config(std::filesystem::path folder, std::filesystem::path file);
    Config(Config&& other) noexcept;
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;
    Config& operator=(Config&&) = delete;

    // The value held under `key` (one of the nine or any key stored before), else `fallback`.
    support::Json get(std::string_view key, support::Json fallback = nullptr) const;
    // Stores in memory only; the file changes at the next save().
    void assign(std::string_view key, support::Json value);
    // Stores and saves at once. Keys outside the nine live in memory only.
    void set(std::string_view key, support::Json value);

    // Writes the nine keys as memory holds them, replacing the file atomically. No failure
    // reaches the caller: it is printed as "Failed to save config: <reason>" and memory stays.
    void save() const;
    // The same save, also telling the caller what failed: the failure's text, or nullopt once
    // the file is written. The failure is printed as by save().
    std::optional<std::string> try_save() const;

    // A record filled from `file`: the defaults, each replaced by the file's value when the file
    // has the key. Creates a missing `folder` (a failure there throws); never writes the file;
    // a missing or unreadable file, or one that is no JSON object, leaves the defaults.
    static Config load(const std::filesystem::path& folder, const std::filesystem::path& file);
    // The same for the process's data folder and settings file.
    static Config load();

    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& file() const { return file_; }

  private:
    support::Json snapshot() const;

    std::filesystem::path folder_;
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    support::Json values_;  // an object: the nine keys in file order, then any others
};

// The memory of the game's Java in megabytes, as the launch passes it ("-Xmx<n>M") and the
// settings tab shows it: a stored `ram` that is a whole number (or the text of one) Java can
// start with, kMinimumMemory to kMaximumMemory; anything else, or none, is kDefaultMemory.
inline constexpr int kDefaultMemory = 4096;
inline constexpr int kMinimumMemory = 256;
inline constexpr int kMaximumMemory = 1024 * 1024;  // 1 TiB
int memory_megabytes(const support::Json& stored);

// app_folder() / "config.json", fixed on first use.
const std::filesystem::path& config_file();

// The process-wide record, loaded once on first use.
Config& config_manager();

// What every launcher program does first: fixes the data folder and the configuration, and
// points the game library at the deployment's services before any request. False (with
// "Vardeen cannot start: <reason>" on standard error) when the data folder cannot be made.
bool prepare_process_state();

}  // namespace vardeen
