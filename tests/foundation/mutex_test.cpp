#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/foundation/mutex.h>

using Mivo::Mutex;

TEST(Mutex, GivesMutualExclusion) {
    Mutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                std::lock_guard<Mutex> guard(mutex);
                ++counter;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 80000);
}

TEST(Mutex, AnotherThreadMayUnlock) {
    Mutex mutex;
    mutex.lock();
    std::thread([&] { mutex.unlock(); }).join();
    mutex.lock();  // would hang if the other thread's unlock had not released it
    mutex.unlock();
}

TEST(Mutex, LockWaitsUntilTheHolderUnlocks) {
    Mutex mutex;
    std::atomic<bool> acquired{false};
    mutex.lock();
    std::thread waiter([&] {
        mutex.lock();
        acquired = true;
        mutex.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired);
    mutex.unlock();
    waiter.join();
    EXPECT_TRUE(acquired);
}
