#pragma once
// A stop request that follows long work wherever it goes: while a StopScope lives, every HTTP
// request, child program and worker-pool task started by its thread (and by the pool tasks and
// helper threads it hands work to) asks the scope's hook and ends early once it answers true.
// Work that knows nothing of stopping (a library installing a game version) thus becomes
// stoppable by its caller.

#include <functional>
#include <stdexcept>

namespace support {

// Work ended early because a stop hook asked for it.
class Stopped : public std::runtime_error {
  public:
    Stopped() : std::runtime_error("the work was stopped") {}
    using std::runtime_error::runtime_error;
};

class StopScope {
  public:
    // An empty hook adds nothing; scopes nest, and any hook of the thread can stop it.
    explicit StopScope(std::function<bool()> should_stop);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

  private:
    std::function<bool()> hook_;
    const StopScope* outer_;
    friend bool stop_requested();
    friend std::function<bool()> current_stop_hook();
};

// True when a scope of the calling thread asks to stop.
bool stop_requested();

// Throws Stopped when stop_requested().
void throw_if_stopped();

// The calling thread's hooks as one (empty when it has none), for work handed to another thread:
// that thread opens a StopScope with it.
std::function<bool()> current_stop_hook();

}  // namespace support
