#pragma once
// Every outside address of the launcher in one place. The defaults are the real public addresses;
// each can be replaced at run time through an environment variable (tests and the demo point
// them at loopback servers).

#include <filesystem>
#include <optional>
#include <string>

#include "support/http.hpp"

namespace vardeen {

struct Deployment {
    // The backend's base address: scheme, site host and "/vardeen", no trailing slash.
    // Override: VARDEEN_API_BASE (a whole base address, e.g. http://127.0.0.1:8080/vardeen).
    std::string api_base;
    // PEM bundle of the certificate authorities every HTTPS session of the launcher trusts;
    // none means the system's store. Override: VARDEEN_CA_BUNDLE.
    std::optional<std::filesystem::path> ca_bundle;

    // The built-in addresses, untouched by the environment.
    static Deployment defaults();
    // The defaults with every override from the environment applied (an empty value counts as
    // not given).
    static Deployment from_environment();

    // Options for a new HTTP session that talks to these addresses.
    support::http::SessionOptions session_options() const;
};

// The process-wide settings, read from the environment on first use.
const Deployment& deployment();

}  // namespace vardeen
