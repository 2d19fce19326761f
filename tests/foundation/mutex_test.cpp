#include <atomic>
#include <chrono>
#include <cstdlib>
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

// Under ThreadSanitizer the unlock on another thread hands the lock over: the next holder sees
// what the unlocking thread wrote, and takes the lock without being taken for a second holder.
TEST(Mutex, LockUnlockedByAnotherThreadStillOrdersWhatItGuards) {
    Mutex mutex;
    int guarded = 0;
    int seen = 0;
    mutex.lock();
    std::thread next([&] {
        std::lock_guard<Mutex> guard(mutex);
        seen = guarded;
        guarded = 3;
    });
    std::thread unlocker([&] {
        guarded = 2;
        mutex.unlock();
    });
    unlocker.join();
    next.join();
    std::lock_guard<Mutex> guard(mutex);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(guarded, 3);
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

#if defined(__SANITIZE_THREAD__)
constexpr bool thread_sanitizer = true;
#else
constexpr bool thread_sanitizer = false;
#endif

// The sanitizer's lock-order check covers the library's lock: two locks taken in both orders,
// even one after the other on one thread, are a deadlock waiting for a second thread.
TEST(MutexDeathTest, ThreadSanitizerReportsAnInvertedLockOrder) {
    if (!thread_sanitizer) {
        GTEST_SKIP() << "only a ThreadSanitizer build checks the lock order";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Mutex first;
            Mutex second;
            {
                std::lock_guard<Mutex> outer(first);
                std::lock_guard<Mutex> inner(second);
            }
            {
                std::lock_guard<Mutex> outer(second);
                std::lock_guard<Mutex> inner(first);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(66), "lock-order-inversion");
}
