// Installs game versions from the loopback vendor mirror and compares the time with this
// machine's limits: fetching the same files with curl (32 transfers at once) and hashing every
// installed file with OpenSSL on all cores.
//
//   install_bench [S] [M] [L] [--runs N] [--work DIR]
//
// S: 1.12.2 with index 1.12 at real sizes; M: 1.21.1 with every fourth object of index 17;
// L: 1.21.1 with all of index 17 and a Java runtime of about 300 files. Cold: an empty game
// folder; warm: everything present (the check before every launch).
//
// Where the processors rather than the network are scarce (taskset -c 0,1 on the benchmark,
// whose mirror serves from this process), the processor time tells more than the wall time:
// the installation does what curl does plus hashing every byte and decoding the runtime's LZMA
// bodies, and the "floor" line adds those up.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include "bench_tiers.hpp"
#include "fakes/vendor_mirror.hpp"
#include "platform/os.hpp"
#include "rarurarez_idoredur_uri/install.hpp"
#include "rarurarez_idoredur_uri/service_settings.hpp"
#include "support/digest.hpp"
#include "support/files.hpp"
#include "support/http.hpp"
#include "support/lzma.hpp"
#include "support/process.hpp"
#include "support/processors.hpp"

namespace {

using bench::fixed;
using bench::median;
using bench::Size;

namespace fs = std::filesystem;
namespace lib = rarurarez_idoredur_uri;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time used so far, in seconds: this process's threads (the installer and the mirror
// serving it) or its ended children (curl, the hashing program).
double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double all_cpu_seconds() {
    return cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN);
}

// Processor time of the calling thread so far, in seconds.
double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// What an installation does beyond fetching the files, on one processor: decoding the
// runtime's LZMA bodies and hashing every installed byte. Together with curl's processor time
// this bounds the installation from below where the processors, not the network, are scarce.
struct OneCoreWork {
    double decode = 0;
    double hash = 0;
};

double lzma_decode_seconds(const fakes::VendorMirror& mirror) {
    std::vector<std::string> bodies;
    support::http::Session session;
    const auto manifest = mirror.runtime_manifest();
    for (const auto& [key, entry] : manifest.at("files").items()) {
        const auto downloads = entry.find("downloads");
        if (downloads != entry.end() && downloads->contains("lzma")) {
            bodies.push_back(session.get(downloads->at("lzma").at("url")).body);
        }
    }
    const double start = thread_cpu_seconds();
    const auto drop = [](std::string_view) {};
    for (const std::string& body : bodies) {
        support::LzmaDecoder decoder;
        decoder.feed(body, drop);
        decoder.finish(drop);
    }
    return thread_cpu_seconds() - start;
}

double sha1_seconds(const fs::path& folder) {
    double seconds = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            const std::string bytes = support::read_file(entry.path());
            const double start = thread_cpu_seconds();
            support::Sha1 digest;
            digest.update(bytes);
            seconds += thread_cpu_seconds() - start;
        }
    }
    return seconds;
}

struct Tree {
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
};

Tree regular_files(const fs::path& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            ++tree.files;
            tree.bytes += entry.file_size();
        }
    }
    return tree;
}

fakes::VendorMirror make_mirror(const Size& size) {
    fakes::MirrorOptions options;
    fakes::MirrorVersion version = fakes::MirrorVersion::from_fixtures(size.version);
    version.asset_stride = size.stride;
    version.keep_java_version = size.runtime;
    options.versions.push_back(std::move(version));
    options.runtime = size.runtime;
    options.threads = 128;
    return fakes::VendorMirror(std::move(options));
}

// curl with 32 transfers at once over the given addresses; the wall time in seconds.
double curl_fetch(const std::vector<std::string>& urls, const fs::path& out) {
    fs::remove_all(out);
    fs::create_directories(out);
    const fs::path config = out.string() + ".curl";
    {
        std::ofstream file(config);
        std::size_t n = 0;
        for (const auto& url : urls) {
            file << "url = \"" << url << "\"\noutput = \"" << (out / std::to_string(n++)).string()
                 << "\"\n";
        }
    }
    const auto start = Clock::now();
    const auto result =
        support::run_process({"curl", "--silent", "--show-error", "--fail", "--parallel",
                              "--parallel-max", "32", "--config", config.string()});
    const double elapsed = seconds_since(start);
    if (result.exit_code != 0) {
        throw std::runtime_error("curl failed: " + result.output);
    }
    fs::remove(config);
    return elapsed;
}

// The benchmark's own hashing program over the folder; its measured time in seconds.
double openssl_hash(const fs::path& folder) {
    const fs::path program = platform::executable_path().parent_path() / "bench_sha1";
    const auto result = support::run_process({program.string(), folder.string()});
    if (result.exit_code != 0) {
        throw std::runtime_error("bench_sha1 failed: " + result.output);
    }
    return std::stod(result.output);
}

void run(const Size& size, int runs, const fs::path& work) {
    std::cout << "\n== " << size.name << ": " << size.version
              << (size.stride > 1 ? " (every " + std::to_string(size.stride) + "th object)" : "")
              << (size.runtime ? " + runtime" : "") << "\n";
    const auto build_start = Clock::now();
    fakes::VendorMirror mirror = make_mirror(size);
    std::cout << "mirror ready in " << fixed(seconds_since(build_start), 2) << " s\n";
    const lib::ScopedServiceSettings settings(mirror.settings());
    const fs::path game = work / ("game-" + size.name);

    std::vector<double> cold;
    std::vector<double> cold_cpu;
    std::vector<std::string> fetched;
    for (int r = 0; r < runs; ++r) {
        fs::remove_all(game);
        mirror.clear_requests();
        const double cpu_start = all_cpu_seconds();
        const auto start = Clock::now();
        lib::install_minecraft_version(size.version, game);
        cold.push_back(seconds_since(start));
        cold_cpu.push_back(all_cpu_seconds() - cpu_start);
        if (r == 0) {
            for (const auto& path : mirror.fetched_paths()) {
                fetched.push_back(mirror.url(path));
            }
        }
    }
    std::vector<double> warm;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        lib::install_minecraft_version(size.version, game);
        warm.push_back(seconds_since(start));
    }
    const Tree tree = regular_files(game);
    OneCoreWork one_core;
    one_core.hash = sha1_seconds(game);
    if (size.runtime) {
        one_core.decode = lzma_decode_seconds(mirror);
    }

    std::vector<double> curl;
    std::vector<double> curl_cpu;
    std::vector<double> hash;
    for (int r = 0; r < runs; ++r) {
        const double cpu_start = all_cpu_seconds();
        curl.push_back(curl_fetch(fetched, work / ("curl-" + size.name)));
        curl_cpu.push_back(all_cpu_seconds() - cpu_start);
        hash.push_back(openssl_hash(game));
    }
    fs::remove_all(work / ("curl-" + size.name));

    const double mb = static_cast<double>(tree.bytes) / 1e6;
    const auto line = [&](const std::string& what, const std::vector<double>& times) {
        const double t = median(times);
        std::cout << std::left << std::setw(22) << what << std::right << std::setw(8) << fixed(t, 3)
                  << " s  (best " << fixed(*std::min_element(times.begin(), times.end()), 3) << ")"
                  << std::setw(10) << fixed(tree.files / t, 0) << " files/s" << std::setw(9)
                  << fixed(mb / t, 0) << " MB/s\n";
    };
    std::cout << tree.files << " files, " << fixed(mb, 1) << " MB installed; " << fetched.size()
              << " requests; median of " << runs << " runs\n";
    line("install, cold", cold);
    line("curl --parallel 32", curl);
    line("install, warm", warm);
    line("OpenSSL SHA-1, all cores", hash);
    // Both include the mirror serving the files in this process.
    std::cout << "processor time: install, cold " << fixed(median(cold_cpu), 2) << " s; curl "
              << fixed(median(curl_cpu), 2) << " s\n";
    std::cout << "one processor: SHA-1 of every installed byte " << fixed(one_core.hash, 2)
              << " s, LZMA decoding " << fixed(one_core.decode, 2) << " s\n";
    const double processors = static_cast<double>(support::usable_processors());
    const double floor =
        std::max(median(curl), (median(curl_cpu) + one_core.hash + one_core.decode) / processors);
    std::cout
        << "floor where processors are scarce: (curl's processor time + hashing + decoding) / "
        << processors << " = " << fixed(floor, 3) << " s = " << fixed(floor / median(curl), 2)
        << " x curl\n";
    std::cout << "cold / curl fetch:  " << fixed(median(cold) / median(curl), 2)
              << " (goal <= 1.30)\n";
    std::cout << "warm / OpenSSL hash: " << fixed(median(warm) / median(hash), 2)
              << " (goal <= 1.20)\n";
    fs::remove_all(game);
}

}  // namespace

int main(int argc, char** argv) {
    bench::Arguments arguments;
    arguments.work = fs::temp_directory_path() / "vardeen-install-bench";
    if (!arguments.parse(argc, argv, "install_bench")) {
        return 2;
    }
    const int runs = arguments.runs;
    const fs::path work = arguments.work;
    fs::create_directories(work);
    std::cout << "install benchmark: " << std::thread::hardware_concurrency() << " processors ("
              << support::usable_processors() << " usable here), work folder " << work << "\n";
    try {
        for (const Size& size : bench::kSizes) {
            if (arguments.wants(size)) {
                run(size, runs, work);
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "benchmark failed: " << error.what() << "\n";
        return 1;
    }
    fs::remove_all(work);
    return 0;
}
