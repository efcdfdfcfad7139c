// Hashes every regular file under a folder with OpenSSL's SHA-1 on all cores, biggest files
// first, and prints the wall time in seconds, the file count and the bytes.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <thread>
#include <utility>
#include <vector>

#include "support/digest.hpp"

int main(int argc, char** argv) {
    // Exactly one folder is accepted.
    if (argc != 2) {
        std::cerr << "usage: bench_sha1 <folder>\n";
        return 2;
    }
    std::vector<std::pair<std::uintmax_t, std::filesystem::path>> files;
    std::uintmax_t bytes = 0;
    // Symbolic links are skipped, so each file is hashed under its own path only.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            files.emplace_back(entry.file_size(), entry.path());
            bytes += entry.file_size();
        }
    }
    // Largest first, so big files start early and none is left running alone on one thread at the
    // end.
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });

    // Timing starts after the walk and the sort, so listing the files is not counted.
    const auto start = std::chrono::steady_clock::now();
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    // hardware_concurrency can return 0, so at least one thread is started.
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
        threads.emplace_back([&] {
            // The atomic counter hands each index to exactly one thread; a thread stops at the
            // first index past the end.
            for (std::size_t i = next++; i < files.size(); i = next++) {
                support::sha1_file(files[i].second);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Seconds, file count and bytes, separated by spaces; the launch benchmark reads the first two
    // fields.
    std::cout << seconds << " " << files.size() << " " << bytes << "\n";
    return 0;
}
