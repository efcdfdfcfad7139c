#include "vardeen/config.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>

#include "support/files.hpp"
#include "support/random.hpp"
#include "vardeen/constants.hpp"
#include "vardeen/deployment.hpp"

namespace vardeen {
namespace {

bool path_exists(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

void report_save_failure(const std::exception& error) {
    std::cout << "Failed to save config: " << error.what() << std::endl;
}

bool names_folder(const std::string& text, const std::filesystem::path& folder) {
    if (text == folder.string()) {
        return true;
    }
    // An embedded NUL would make the system compare a shorter path than the text.
    std::error_code ignored;
    return text.find('\0') == std::string::npos &&
           std::filesystem::equivalent(text, folder, ignored);
}

// The `install_path` as the file stores it. The data-folder resolution reads a stored ".../bin"
// as its parent (older files rely on that), so a data folder named "bin" is written with a
// trailing separator, which that rule keeps as it stands: the next start finds the same folder.
support::Json stored_install_path(const support::Json& value, const std::filesystem::path& folder) {
    if (!value.is_string()) {
        return value;
    }
    const auto& text = value.get_ref<const std::string&>();
    if (!stands_for_parent(text) || !names_folder(text, folder)) {
        return value;
    }
    return text + static_cast<char>(std::filesystem::path::preferred_separator);
}

// A stored number as a whole number, when it is one a long long holds.
std::optional<long long> whole_number(const support::Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number <= static_cast<std::uint64_t>(kMaximumMemory)
                   ? std::optional<long long>(static_cast<long long>(number))
                   : std::nullopt;
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // Range first: converting a double outside long long is undefined.
        const double number = value.get<double>();
        return std::isfinite(number) && std::fabs(number) <= kMaximumMemory &&
                       std::trunc(number) == number
                   ? std::optional<long long>(static_cast<long long>(number))
                   : std::nullopt;
    }
    if (value.is_string()) {
        // Digits with an optional sign, white space around them allowed; nothing else.
        std::string_view text = value.get_ref<const std::string&>();
        constexpr std::string_view kBlank = " \t\r\n\f\v";
        const auto first = text.find_first_not_of(kBlank);
        if (first == std::string_view::npos) {
            return std::nullopt;
        }
        text = text.substr(first, text.find_last_not_of(kBlank) - first + 1);
        if (text.front() == '+') {
            text.remove_prefix(1);
        }
        long long number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        return error == std::errc() && end == text.data() + text.size() && !text.empty()
                   ? std::optional<long long>(number)
                   : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

int memory_megabytes(const support::Json& stored) {
    const auto number = whole_number(stored);
    return number && *number >= kMinimumMemory && *number <= kMaximumMemory
               ? static_cast<int>(*number)
               : kDefaultMemory;
}

Config::Config(std::filesystem::path folder, std::filesystem::path file)
    : folder_(std::move(folder)), file_(std::move(file)), values_(support::Json::object()) {
    values_["nickname"] = "";
    values_["uuid"] = support::uuid4();
    values_["ram"] = kDefaultMemory;
    values_["fullscreen"] = false;
    values_["close_on_launch"] = true;
    values_["jvm_args"] = "";
    values_["install_path"] = folder_.string();
    values_["is_setup_complete"] = false;
    values_["last_version"] = "";
}

Config::Config(Config&& other) noexcept {
    std::lock_guard lock(other.mutex_);
    folder_ = std::move(other.folder_);
    file_ = std::move(other.file_);
    values_ = std::move(other.values_);
}

support::Json Config::get(std::string_view key, support::Json fallback) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(std::string(key));
    return found == values_.end() ? std::move(fallback) : *found;
}

void Config::assign(std::string_view key, support::Json value) {
    std::lock_guard lock(mutex_);
    values_[std::string(key)] = std::move(value);
}

void Config::set(std::string_view key, support::Json value) {
    assign(key, std::move(value));
    save();
}

support::Json Config::snapshot() const {
    support::Json document = support::Json::object();
    {
        std::lock_guard lock(mutex_);
        for (const auto key : kConfigKeys) {
            document[std::string(key)] = values_.at(std::string(key));
        }
    }
    document["install_path"] = stored_install_path(document["install_path"], folder_);
    return document;
}

void Config::save() const {
    static_cast<void>(try_save());
}

std::optional<std::string> Config::try_save() const {
    // A failure to create the folder is reported like a failed write: an exception leaving a
    // window-thread handler would end the process.
    try {
        if (!path_exists(folder_)) {
            std::filesystem::create_directories(folder_);
        }
        support::atomic_write(file_, support::dump_config_style(snapshot()));
        return std::nullopt;
    } catch (const std::exception& error) {
        report_save_failure(error);
        return std::string(error.what());
    }
}

Config Config::load(const std::filesystem::path& folder, const std::filesystem::path& file) {
    if (!path_exists(folder)) {
        std::filesystem::create_directories(folder);
    }
    Config config(folder, file);
    if (!path_exists(file)) {
        return config;
    }
    support::Json document;
    try {
        document = support::read_json_file(file);
    } catch (const std::exception&) {
        return config;
    }
    if (!document.is_object()) {
        return config;
    }
    for (const auto key : kConfigKeys) {
        const auto found = document.find(std::string(key));
        if (found != document.end()) {
            config.values_[std::string(key)] = std::move(*found);
        }
    }
    return config;
}

Config Config::load() {
    return load(app_folder(), config_file());
}

const std::filesystem::path& config_file() {
    static const std::filesystem::path file = app_folder() / "config.json";
    return file;
}

Config& config_manager() {
    static Config instance = Config::load();
    return instance;
}

bool prepare_process_state() {
    try {
        app_folder();
        config_manager();
        apply_to_library(deployment());
        return true;
    } catch (const std::exception& error) {
        // Only a data folder that cannot be created gets here.
        std::cerr << "Vardeen cannot start: " << error.what() << std::endl;
        return false;
    }
}

}  // namespace vardeen
