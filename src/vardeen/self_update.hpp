#pragma once
// The launcher's own update: download the new executable into a staged file of its own, test
// its size and its signature, and hand it to the platform's replace-and-restart helper.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "support/http.hpp"

namespace vardeen {

// A smaller download is no launcher; a larger one is refused before it fills the disk.
inline constexpr std::uint64_t k_min_update_size = 500'000;
inline constexpr std::uint64_t k_max_update_size = std::uint64_t{1} << 30;

struct SelfUpdateOptions {
    // Where the new executable comes from (its signature from the same address + ".sig").
    std::string url;
    // Where the staged file is made (a new, uniquely named file each run).
    std::filesystem::path staging_folder = std::filesystem::temp_directory_path();
    // The executable to replace: the program's own path as the operating system reports it.
    std::filesystem::path target;
    support::http::SessionOptions session;
    support::http::Timeouts timeouts{std::chrono::seconds(60), std::chrono::seconds(60)};
    // Throws when the downloaded file is not the deployment's (default: verify_authenticity).
    std::function<void(support::http::Session&, const std::string& url,
                       const std::filesystem::path& file)>
        verify;
    // Starts the replacement (default: platform::start_self_replacement for this process).
    std::function<void(const std::filesystem::path& staged, const std::filesystem::path& target)>
        replace;
    // Set from another thread to abandon the update: every request of it (the signature's too)
    // ends at once.
    const std::atomic<bool>* stop = nullptr;
};

struct SelfUpdateResult {
    bool replacing = false;  // the helper runs: the caller ends its process now
    std::string error;       // why not, for the player (empty when replacing)
};

// Runs the whole update; never throws. Every failure is logged on the "Updater" logger, the
// staged file is removed and the executable is left untouched.
SelfUpdateResult download_and_replace(const SelfUpdateOptions& options);

// The options for the real launcher: its own executable, the system's temporary folder, the
// deployment's session settings, signature check and platform replacement.
SelfUpdateOptions launcher_update_options(std::string url);

}  // namespace vardeen
