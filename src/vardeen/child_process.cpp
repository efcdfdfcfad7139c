/*
 * Reads the current child policy, turns on a new session for every child and stores it back.
 */
#include "vardeen/child_process.hpp"

#include "support/process.hpp"

namespace vardeen {

void install_child_process_policy() {
    support::ChildPolicy policy = support::child_policy();
    policy.new_session = true;
    support::set_child_policy(policy);
}

}  // namespace vardeen
