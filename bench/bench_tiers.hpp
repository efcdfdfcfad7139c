#pragma once
// What the install and launch benchmarks share: the version tiers, their command line and the
// figures' arithmetic.

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

struct Size {
    std::string name;
    std::string version;
    std::size_t stride;
    bool runtime;
};

// S: 1.12.2 with index 1.12 at real sizes; M: 1.21.1 with every fourth object of index 17;
// L: 1.21.1 with all of index 17 and a Java runtime of about 300 files.
inline const Size kSizes[] = {
    {"S", "1.12.2", 1, false},
    {"M", "1.21.1", 4, false},
    {"L", "1.21.1", 1, true},
};

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline std::string fixed(double value, int digits) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(digits) << value;
    return out.str();
}

// [S] [M] [L] [--runs N] [--work DIR]; false (after the usage line) for anything else.
struct Arguments {
    std::set<std::string> wanted;
    int runs = 5;
    std::filesystem::path work;

    bool parse(int argc, char** argv, const std::string& program) {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--runs" && i + 1 < argc) {
                runs = std::max(1, std::stoi(argv[++i]));
            } else if (arg == "--work" && i + 1 < argc) {
                work = argv[++i];
            } else if (arg == "S" || arg == "M" || arg == "L") {
                wanted.insert(arg);
            } else {
                std::cerr << "usage: " << program << " [S] [M] [L] [--runs N] [--work DIR]\n";
                return false;
            }
        }
        return true;
    }
    bool wants(const Size& size) const { return wanted.empty() || wanted.contains(size.name); }
};

}  // namespace bench
