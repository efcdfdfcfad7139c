/*
 * Runs submitted jobs on up to size_ threads, started one at a time by enqueue and sharing one
 * queue guarded by mutex_. enqueue wraps each job in the submitter's stop hook and queues it, then
 * either starts a thread or wakes a waiting one. Workers pop jobs under the lock and run them
 * outside it. The destructor sets stopping_; workers then drain the queue and exit, and are
 * joined.
 */
#include "support/worker_pool.hpp"

#include <algorithm>
#include <stdexcept>

#include "support/processors.hpp"
#include "support/stop_scope.hpp"

namespace support {

std::size_t default_workers() {
    // Example: 8 usable processors give 12 workers; 40 give 32.
    return std::min<std::size_t>(32, usable_processors() + 4);
}

WorkerPool::WorkerPool(std::size_t workers) : size_(workers) {
    if (workers == 0) {
        throw std::invalid_argument("a worker pool needs at least one worker");
    }
}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void WorkerPool::enqueue(std::function<void()> job) {
    // A task runs under the stop scopes of the thread that submitted it.
    if (auto hook = current_stop_hook()) {
        job = [hook = std::move(hook), inner = std::move(job)] {
            const StopScope scope(hook);
            inner();
        };
    }
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) {
            throw std::logic_error("submit on a worker pool that is shutting down");
        }
        queue_.push_back(std::move(job));
        // idle_ counts workers blocked in wait. A new thread starts only when queued jobs
        // outnumber them, e.g. one idle worker and two queued jobs.
        if (idle_ < queue_.size() && threads_.size() < size_) {
            threads_.emplace_back([this] { work(); });
            return;
        }
    }
    wake_.notify_one();
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) {
            return;  // stopping, and nothing left to run
        }
        auto job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        job();  // packaged tasks keep their exceptions
        lock.lock();
    }
}

}  // namespace support
