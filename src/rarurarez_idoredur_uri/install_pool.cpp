#include "rarurarez_idoredur_uri/install_pool.hpp"

#include <exception>
#include <future>

#include "support/stop_scope.hpp"
#include "support/worker_pool.hpp"

namespace rarurarez_idoredur_uri {

void run_download_pool(std::size_t count, const std::function<void(std::size_t)>& task,
                       const CallbackDict& callback, std::optional<std::size_t> max_workers,
                       const std::vector<std::size_t>& start_order) {
    callback.report_max(static_cast<int>(count) - 1);
    std::vector<std::future<void>> results(count);
    std::exception_ptr failure;
    {
        support::WorkerPool pool(max_workers.value_or(support::default_workers()));
        for (std::size_t n = 0; n < count; ++n) {
            const std::size_t item = start_order.empty() ? n : start_order[n];
            // Once the caller's stop scope asks to stop, the tasks not begun yet end at once.
            results[item] = pool.submit([&task, item] {
                support::throw_if_stopped();
                task(item);
            });
        }
        int progress = 0;
        for (auto& result : results) {
            try {
                result.get();
            } catch (...) {
                failure = std::current_exception();
                break;
            }
            callback.report_progress(++progress);
        }
        // Leaving the block waits for every task, queued ones included.
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace rarurarez_idoredur_uri
