/*
 * Exercises the two settings that ThreadControl makes on a Thread: the callback that stop() uses
 * to wake a blocked body, and the stack size. One helper thread blocks on a condition variable
 * without a timeout, so stop() can return only if something wakes it. The other measures its own
 * stack from inside its body. Both settings are made before the start() they are meant to affect.
 */
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include <gtest/gtest.h>

#include <ravoved/foundation/thread.h>

#include "foundation/threadcontrol.h"

using Mivo::Thread;
namespace ThreadControl = Mivo::ThreadControl;

namespace {

// Waits without a time limit until woken: only a waker ends it.
class BlockingThread : public Thread {
public:
    // The body uses mutex_ and changed_, so it must have ended before these members are destroyed.
    ~BlockingThread() override { stop(); }
    int run() override {
        std::unique_lock<std::mutex> guard(mutex_);
        // Set under the mutex, which wait() releases only as it goes to sleep: a caller of
        // waitUntilBlocked() that sees the flag knows the body is really waiting.
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(guard, [this] { return woken_; });
        woken_ = false;
        return 0;
    }
    void waitUntilBlocked() {
        std::unique_lock<std::mutex> guard(mutex_);
        changed_.wait(guard, [this] { return waiting_; });
        waiting_ = false;
    }
    // Static, with the object passed as context, to fit a plain function pointer.
    static void wake(void* context) {
        auto* thread = static_cast<BlockingThread*>(context);
        // Read first, so that the test can prove the state had changed before the waker ran.
        thread->state_seen_by_waker = thread->state_.load();
        std::lock_guard<std::mutex> guard(thread->mutex_);
        // Changed under the mutex, so the wake cannot slip between the body's check of woken_ and
        // its sleep.
        thread->woken_ = true;
        thread->wakes += 1;
        thread->changed_.notify_all();
    }
    int state_seen_by_waker = -1;
    int wakes = 0;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool waiting_ = false;
    bool woken_ = false;
};

class StackSizeThread : public Thread {
public:
    ~StackSizeThread() override { stop(); }
    int run() override {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &stack_size);
            pthread_attr_destroy(&attributes);
        }
        return 0;
    }
    std::size_t stack_size = 0;
};

// Zeroing first keeps a failed measurement from passing off the last result as new. stop() waits
// for the body, so the value is complete when read.
std::size_t stackSizeOfOneStart(StackSizeThread& thread) {
    thread.stack_size = 0;
    EXPECT_TRUE(thread.start());
    thread.stop();
    return thread.stack_size;
}

}  // namespace

TEST(ThreadControl, StopCallsTheWakerAfterRequestingAndBeforeWaiting) {
    BlockingThread thread;
    ThreadControl::setStopWaker(thread, BlockingThread::wake, &thread);
    ASSERT_TRUE(thread.start());
    thread.waitUntilBlocked();
    thread.stop();  // returns only because the waker ended the wait
    EXPECT_EQ(thread.state_seen_by_waker, Thread::stopRequested);
    EXPECT_EQ(thread.wakes, 1);
    thread.stop();  // not running: no wake
    EXPECT_EQ(thread.wakes, 1);
}

TEST(ThreadControl, NullWakerIsNoLongerCalled) {
    BlockingThread thread;
    ThreadControl::setStopWaker(thread, BlockingThread::wake, &thread);
    ThreadControl::setStopWaker(thread, nullptr, &thread);
    ASSERT_TRUE(thread.start());
    thread.waitUntilBlocked();
    // This stop() has no waker to end the wait, so it blocks and needs a thread of its own.
    std::thread stopper([&] { thread.stop(); });
    Thread::sleep(50);
    EXPECT_EQ(thread.wakes, 0);
    BlockingThread::wake(&thread);  // by hand, so that the stop can end
    stopper.join();
    EXPECT_EQ(thread.wakes, 1);
}

TEST(ThreadControl, StackSizeAppliesFromTheNextStartAndZeroRestoresTheDefault) {
    constexpr std::size_t small = 256 * 1024;
    StackSizeThread thread;
    const std::size_t platformDefault = stackSizeOfOneStart(thread);
    ASSERT_GT(platformDefault, small);
    ThreadControl::setStackSize(thread, small);
    // At least what was asked: a sanitizer's runtime may add its own share.
    const std::size_t sized = stackSizeOfOneStart(thread);
    EXPECT_GE(sized, small);
    EXPECT_LT(sized, platformDefault);
    ThreadControl::setStackSize(thread, 0);
    EXPECT_EQ(stackSizeOfOneStart(thread), platformDefault);
}
