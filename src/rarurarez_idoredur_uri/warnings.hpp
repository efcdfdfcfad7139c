#pragma once
// Warnings the library issues to its host (for now only deprecations of its older function-style
// units). The host decides how they surface: by default they are dropped; a handler set here
// receives every one, on the thread that issued it.

#include <functional>
#include <string>

namespace rarurarez_idoredur_uri {

enum class WarningCategory { Deprecation };

struct Warning {
    WarningCategory category;
    std::string message;
};

using WarningHandler = std::function<void(const Warning&)>;

// Replaces the process-wide handler (an empty one drops warnings) and returns the previous one.
// Safe from any thread.
WarningHandler set_warning_handler(WarningHandler handler);

// Hands the warning to the current handler.
void issue_warning(const Warning& warning);

// The deprecation warning of the older function-style units ("This module is deprecated and has
// been replaced by mod_loader"), issued at the start of each of their public functions.
void warn_module_deprecated();

}  // namespace rarurarez_idoredur_uri
