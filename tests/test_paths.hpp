#pragma once
// Small helpers shared by every test program.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// "key<TAB>value" lines (as the tests' Java programs print them), keys in order of appearance;
// lines without a tab are skipped.
std::multimap<std::string, std::string> tab_report(const std::string& text);
// Every value of `key`, in order.
std::vector<std::string> values(const std::multimap<std::string, std::string>& report,
                                const std::string& key);

// tests/fixtures: real documents in the game's formats.
std::filesystem::path fixtures_dir();
std::filesystem::path fixture(const std::string& relative);

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& content);

// The processor time a test allows its thread for reading or merging wide documents (about 1 MB,
// objects of 40,000 to 80,000 members). Work that grows with the size takes about 0.1 s in the
// optimised build and 1-2 s in the sanitized one; a search of an object for each new key took
// 6-11 s and about 3 minutes. Processor time, not the clock's: the other tests running beside
// one stretch the clock's and hardly the thread's own.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::chrono::milliseconds kWideDocumentBound{20'000};
#else
inline constexpr std::chrono::milliseconds kWideDocumentBound{2'000};
#endif
// The processor time this thread has used so far.
std::chrono::nanoseconds thread_processor_time();

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const {
        return path_ / relative;
    }

  private:
    std::filesystem::path path_;
};

// The threads this process has now (every thread, the test's own included).
int thread_count();

// Sets an environment variable for the scope (none: unset) and restores the old value.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace test_support
