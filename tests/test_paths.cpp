/*
 * Implements the helpers shared by the tests. Fixture paths hang off a folder named by the
 * VARDEEN_FIXTURES_DIR macro. Text reading and writing move files whole in binary mode. TempDir
 * owns a fresh temporary folder, and ScopedEnv sets an environment variable for a scope. Also
 * here: a parser for tab-separated report lines, the process's thread count from /proc and the
 * calling thread's processor time.
 */
#include "test_paths.hpp"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace test_support {

std::filesystem::path fixtures_dir() {
    return std::filesystem::path(VARDEEN_FIXTURES_DIR);
}

std::filesystem::path fixture(const std::string& relative) {
    return fixtures_dir() / relative;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path.string());
    }
    // Copying through rdbuf takes the whole file, zero bytes included, without line-end
    // translation.
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_text(const std::filesystem::path& path, const std::string& content) {
    // Missing parent folders are created first, so a test can write a nested path such as
    // a/b/cpu.max in one call. A bare file name has no parent and skips this.
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // The stream state is checked after writing, so both a failed open and a failed write raise.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

TempDir::TempDir() {
    // The process id, a counter shared by the process's threads and a random number together keep
    // apart folders made in the same process and those of test programs running side by side.
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    path_ = std::filesystem::temp_directory_path() /
            ("vardeen-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
             std::to_string(device()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // Removal errors are swallowed so the destructor never throws; the folder may then stay
    // behind.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

namespace {

// A value sets the variable, overwriting any present one; nullopt unsets it.
void set_or_unset(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // The old value is copied before it is changed, since setenv may invalidate the pointer getenv
    // returned. An absent variable leaves previous_ empty, so the destructor unsets it again.
    if (const char* present = std::getenv(name_.c_str())) {
        previous_ = present;
    }
    set_or_unset(name_, value);
}

ScopedEnv::~ScopedEnv() {
    set_or_unset(name_, previous_);
}

std::multimap<std::string, std::string> tab_report(const std::string& text) {
    std::multimap<std::string, std::string> report;
    std::size_t start = 0;
    // Walks one line at a time. Past the last newline, end is npos, so substr takes the rest and
    // an unterminated final line still counts.
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        const auto tab = line.find('\t');
        if (tab != std::string::npos) {
            // Only the first tab splits, so a value may hold tabs: "k\ta\tb" gives key k and value
            // "a\tb". Duplicate keys are all kept.
            report.emplace(line.substr(0, tab), line.substr(tab + 1));
        }
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return report;
}

std::vector<std::string> values(const std::multimap<std::string, std::string>& report,
                                const std::string& key) {
    std::vector<std::string> out;
    // A multimap keeps equal keys in insertion order, so the values come back in the report's line
    // order.
    const auto [first, last] = report.equal_range(key);
    for (auto it = first; it != last; ++it) {
        out.push_back(it->second);
    }
    return out;
}

int thread_count() {
    int count = 0;
    // Each entry of /proc/self/task is one thread of this process.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

std::chrono::nanoseconds thread_processor_time() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace test_support
