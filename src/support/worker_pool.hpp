#pragma once
// A fixed-size pool of worker threads. Threads are started as work arrives, up to the size.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace support {

// min(32, processors + 4), counting the processors this process may use.
std::size_t default_workers();

class WorkerPool {
  public:
    explicit WorkerPool(std::size_t workers = default_workers());
    // Runs every task submitted so far, then joins the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // The task's result or exception arrives through the future. It runs under the stop scopes
    // of the submitting thread (support/stop_scope.hpp).
    template <typename F>
    std::future<std::invoke_result_t<std::decay_t<F>>> submit(F&& task) {
        using Result = std::invoke_result_t<std::decay_t<F>>;
        auto packaged = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(task));
        std::future<Result> future = packaged->get_future();
        enqueue([packaged] { (*packaged)(); });
        return future;
    }

    std::size_t size() const { return size_; }

  private:
    void enqueue(std::function<void()> job);
    void work();

    const std::size_t size_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace support
