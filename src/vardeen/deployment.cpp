#include "vardeen/deployment.hpp"

#include "platform/os.hpp"

#ifndef VARDEEN_BACKEND_HOST
#error "VARDEEN_BACKEND_HOST must name the backend's site host"
#endif

namespace vardeen {
namespace {

std::optional<std::string> non_empty_env(const char* name) {
    auto value = platform::get_env(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return value;
}

std::string without_trailing_slashes(std::string address) {
    while (!address.empty() && address.back() == '/') {
        address.pop_back();
    }
    return address;
}

}  // namespace

Deployment Deployment::defaults() {
    Deployment result;
    result.api_base = std::string("https://") + VARDEEN_BACKEND_HOST + "/vardeen";
    return result;
}

Deployment Deployment::from_environment() {
    Deployment result = defaults();
    if (auto base = non_empty_env("VARDEEN_API_BASE")) {
        // Every backend address is the base plus a path starting with "/".
        result.api_base = without_trailing_slashes(*base);
    }
    if (auto bundle = non_empty_env("VARDEEN_CA_BUNDLE")) {
        result.ca_bundle = std::filesystem::path(*bundle);
    }
    return result;
}

support::http::SessionOptions Deployment::session_options() const {
    support::http::SessionOptions options;
    options.ca_bundle = ca_bundle;
    return options;
}

const Deployment& deployment() {
    static const Deployment instance = Deployment::from_environment();
    return instance;
}

}  // namespace vardeen
