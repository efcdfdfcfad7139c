#pragma once
// Shared by the installer tests: a callback recorder and a file listing.

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rarurarez_idoredur_uri/types.hpp"

namespace install_test {

// Records every callback; `caller` holds only what came on the installing thread (its order is
// deterministic), `worker_statuses` what came from the pools' threads.
class CallbackLog {
  public:
    rarurarez_idoredur_uri::CallbackDict callbacks() {
        rarurarez_idoredur_uri::CallbackDict dict;
        dict.setStatus = [this](const std::string& text) { add("status " + text); };
        dict.setMax = [this](int value) { add("max " + std::to_string(value)); };
        dict.setProgress = [this](int value) { add("progress " + std::to_string(value)); };
        return dict;
    }

    std::vector<std::string> caller() const {
        const std::lock_guard lock(mutex_);
        return caller_;
    }
    std::vector<std::string> worker_statuses() const {
        const std::lock_guard lock(mutex_);
        return workers_;
    }

  private:
    void add(std::string event) {
        const std::lock_guard lock(mutex_);
        (std::this_thread::get_id() == owner_ ? caller_ : workers_).push_back(std::move(event));
    }

    mutable std::mutex mutex_;
    std::thread::id owner_ = std::this_thread::get_id();
    std::vector<std::string> caller_;
    std::vector<std::string> workers_;
};

// Every file and link under `root`, as generic relative paths.
inline std::set<std::string> files_under(const std::filesystem::path& root) {
    std::set<std::string> files;
    if (!std::filesystem::exists(root)) {
        return files;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_symlink() || entry.is_regular_file()) {
            files.insert(entry.path().lexically_relative(root).generic_string());
        }
    }
    return files;
}

// "progress 1" ... "progress n" after "max n-1".
inline std::vector<std::string> pool_events(int n) {
    std::vector<std::string> events{"max " + std::to_string(n - 1)};
    for (int i = 1; i <= n; ++i) {
        events.push_back("progress " + std::to_string(i));
    }
    return events;
}

}  // namespace install_test
