#pragma once
// The launcher's children start hidden: none of them may hold the launcher's terminal or read
// its input.

namespace vardeen {

// From now on every child program started through support::run_process leads a session of its
// own (no controlling terminal, no signals from the launcher's one) and reads its input from
// the null device. Call once at start-up, before any other thread exists. The game itself is
// started with the same values given explicitly.
void install_child_process_policy();

}  // namespace vardeen
