/*
 * Keeps one process-wide warning handler behind a mutex: set_warning_handler swaps it, and
 * issue_warning calls a copy of it.
 */
#include "rarurarez_idoredur_uri/warnings.hpp"

#include <mutex>
#include <utility>

namespace rarurarez_idoredur_uri {

namespace {

std::mutex g_handler_mutex;
WarningHandler g_handler;

}  // namespace

WarningHandler set_warning_handler(WarningHandler handler) {
    const std::lock_guard lock(g_handler_mutex);
    return std::exchange(g_handler, std::move(handler));
}

void issue_warning(const Warning& warning) {
    WarningHandler handler;
    {
        const std::lock_guard lock(g_handler_mutex);
        // The copy runs after the lock is released, so a handler may itself call
        // set_warning_handler or issue_warning without deadlocking.
        handler = g_handler;
    }
    if (handler) {
        handler(warning);
    }
}

void warn_module_deprecated() {
    issue_warning({WarningCategory::Deprecation,
                   "This module is deprecated and has been replaced by mod_loader"});
}

}  // namespace rarurarez_idoredur_uri
