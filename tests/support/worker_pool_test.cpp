#include "support/worker_pool.hpp"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/processors.hpp"

namespace {

TEST(WorkerPool, ResultsAndExceptionsTravelThroughFutures) {
    support::WorkerPool pool(4);
    std::vector<std::future<int>> results;
    for (int i = 0; i < 100; ++i) {
        results.push_back(pool.submit([i] { return i * i; }));
    }
    auto failing = pool.submit([]() -> int { throw std::runtime_error("Checksum mismatch"); });
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(results[i].get(), i * i);
    }
    EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(WorkerPool, NeverRunsMoreThanItsSizeAndFinishesQueuedWork) {
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::atomic<int> done{0};
    // A busy machine may start the other workers late: a task waits (within this limit) until
    // one runs beside it, so that only a pool that runs its tasks one by one shows a peak of 1.
    const auto overlap_limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    {
        support::WorkerPool pool(3);
        for (int i = 0; i < 40; ++i) {
            pool.submit([&] {
                const int now = ++running;
                int seen = peak.load();
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                while (peak < 2 && std::chrono::steady_clock::now() < overlap_limit) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                --running;
                ++done;
            });
        }
    }  // the destructor runs what is still queued
    EXPECT_EQ(done, 40);
    EXPECT_LE(peak, 3);
    EXPECT_GE(peak, 2);
}

// Counted from the processors this process may use (its affinity, its quota), not the machine's.
TEST(WorkerPool, DefaultSize) {
    const std::size_t processors = support::usable_processors();
    EXPECT_EQ(support::default_workers(), std::min<std::size_t>(32, processors + 4));
}

}  // namespace
