#pragma once
// The installers' pool procedure: every item runs on a worker pool, progress is reported on the
// calling thread in item order, and the first failing item's error (in item order) is raised
// once every task has ended.

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "rarurarez_idoredur_uri/types.hpp"

namespace rarurarez_idoredur_uri {

// Calls setMax(count - 1), runs task(0) ... task(count - 1) on `max_workers` threads
// (default: processors + 4, at most 32) and calls setProgress(1), setProgress(2), ... as the
// results are collected in item order. `start_order`, when given, is the order in which tasks
// are started (a permutation of the items); it changes nothing that the callbacks see.
void run_download_pool(std::size_t count, const std::function<void(std::size_t)>& task,
                       const CallbackDict& callback, std::optional<std::size_t> max_workers,
                       const std::vector<std::size_t>& start_order = {});

}  // namespace rarurarez_idoredur_uri
