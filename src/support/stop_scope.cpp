/*
 * Each thread keeps its own stack of StopScope objects, linked from the thread_local `innermost`
 * through each scope's `outer_`. The constructor pushes and the destructor pops, so scopes must
 * end in reverse order on the thread that made them. stop_requested asks each hook from innermost
 * to outermost, and current_stop_hook copies them so another thread can use them.
 */
#include "support/stop_scope.hpp"

#include <vector>

namespace support {

namespace {

// thread_local: the scopes of one thread never stop work on another.
thread_local const StopScope* innermost = nullptr;

}  // namespace

StopScope::StopScope(std::function<bool()> should_stop)
    : hook_(std::move(should_stop)), outer_(innermost) {
    innermost = this;
}

StopScope::~StopScope() {
    innermost = outer_;
}

bool stop_requested() {
    for (const StopScope* scope = innermost; scope != nullptr; scope = scope->outer_) {
        // An empty hook is skipped.
        if (scope->hook_ && scope->hook_()) {
            return true;
        }
    }
    return false;
}

void throw_if_stopped() {
    if (stop_requested()) {
        throw Stopped();
    }
}

std::function<bool()> current_stop_hook() {
    if (innermost == nullptr) {
        return {};
    }
    // The hooks are copied: the scopes may end before the other thread asks.
    std::vector<std::function<bool()>> hooks;
    for (const StopScope* scope = innermost; scope != nullptr; scope = scope->outer_) {
        if (scope->hook_) {
            hooks.push_back(scope->hook_);
        }
    }
    if (hooks.empty()) {
        return {};
    }
    // The lambda owns copies of the hooks and asks them innermost first.
    return [hooks = std::move(hooks)] {
        for (const auto& hook : hooks) {
            if (hook()) {
                return true;
            }
        }
        return false;
    };
}

}  // namespace support
