// Reads JSON documents with the program's readers and prints the median time of each: one wide
// object (80,000 members, about 1 MB), and an index of 40,000 small objects (the shape of an
// asset index, about 4 MB). With --searching it also times nlohmann's own ordered reader, which
// searches an object for each new key (seconds for the wide object).
//
//   json_bench [--runs N] [--searching]

#include <algorithm>
#include <chrono>
#include <functional>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace {

std::string wide_object(int members) {
    std::string text = "{";
    for (int i = 0; i < members; ++i) {
        text += (i == 0 ? "\"m" : ", \"m") + std::to_string(i) + "\": 0";
    }
    return text + "}";
}

std::string asset_index(int objects) {
    std::string text = "{\"objects\": {";
    for (int i = 0; i < objects; ++i) {
        const std::string n = std::to_string(i);
        text += (i == 0 ? "\"" : ", \"") +
                ("minecraft/sounds/block/" + n + ".ogg\": {\"hash\": \"") +
                std::string(40 - std::min<std::size_t>(40, n.size()), 'a') + n +
                "\", \"size\": " + n + "}";
    }
    return text + "}}";
}

double median_seconds(const std::function<void()>& read, int runs) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        read();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool searching = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--searching") {
            searching = true;
        } else {
            std::cerr << "usage: json_bench [--runs N] [--searching]\n";
            return 2;
        }
    }
    const struct {
        const char* name;
        std::string text;
    } documents[] = {
        {"wide object, 80000 members", wide_object(80'000)},
        {"asset index, 40000 objects", asset_index(40'000)},
    };
    std::cout << std::fixed << std::setprecision(4);
    for (const auto& document : documents) {
        const std::string_view text = document.text;
        std::cout << document.name << " (" << text.size() << " bytes), median of " << runs
                  << ", seconds:\n";
        std::cout << "  parse_json            "
                  << median_seconds([&] { support::parse_json(text); }, runs) << "\n";
        std::cout << "  parse_unordered_json  "
                  << median_seconds([&] { support::parse_unordered_json(text); }, runs) << "\n";
        if (searching) {
            std::cout << "  searching reader      "
                      << median_seconds(
                             [&] { [[maybe_unused]] const auto v = support::Json::parse(text); },
                             runs)
                      << "\n";
        }
    }
    return 0;
}
