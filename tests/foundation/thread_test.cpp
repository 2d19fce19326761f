#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/foundation/thread.h>

using Mivo::Thread;

namespace {

// Loops while running, counting its passes; how the library's worker threads are written.
class LoopingThread : public Thread {
public:
    ~LoopingThread() override { stop(); }
    int state() const { return state_.load(); }
    int run() override {
        bodies.fetch_add(1);
        while (state_.load() == running) {
            passes.fetch_add(1);
            Thread::sleep(1);
        }
        return 0;
    }
    std::atomic<int> bodies{0};
    std::atomic<int> passes{0};
};

// Ends by itself, either asking for its own stop or leaving the state as it is.
class FinishingThread : public Thread {
public:
    explicit FinishingThread(bool requestsStop) : requests_stop_(requestsStop) {}
    int state() const { return state_.load(); }
    int run() override {
        if (requests_stop_) {
            state_.store(stopRequested);
        }
        finished.store(true);
        return 0;
    }
    std::atomic<bool> finished{false};

private:
    bool requests_stop_;
};

template <typename Condition>
bool eventually(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

TEST(Thread, StartTwiceRunsOneBody) {
    LoopingThread thread;
    EXPECT_TRUE(thread.start());
    EXPECT_FALSE(thread.start());
    EXPECT_TRUE(eventually([&] { return thread.passes.load() > 0; }));
    thread.stop();
    EXPECT_EQ(thread.bodies.load(), 1);
}

TEST(Thread, StopOfANeverStartedThreadReturnsAtOnce) {
    LoopingThread thread;
    thread.stop();
    EXPECT_EQ(thread.state(), Thread::stopped);
    EXPECT_EQ(thread.bodies.load(), 0);
}

TEST(Thread, StopWaitsForTheLoopAndAllowsARestart) {
    LoopingThread thread;
    ASSERT_TRUE(thread.start());
    EXPECT_EQ(thread.state(), Thread::running);
    EXPECT_TRUE(eventually([&] { return thread.passes.load() > 0; }));
    thread.stop();
    EXPECT_EQ(thread.state(), Thread::stopped);
    int passes = thread.passes.load();
    Thread::sleep(20);
    EXPECT_EQ(thread.passes.load(), passes) << "the body ran on after stop() returned";

    ASSERT_TRUE(thread.start());
    EXPECT_TRUE(eventually([&] { return thread.passes.load() > passes; }));
    thread.stop();
    EXPECT_EQ(thread.bodies.load(), 2);
}

TEST(Thread, BodyThatRequestsItsOwnStopCanBeStartedAgain) {
    FinishingThread thread(true);
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(eventually([&] { return thread.finished.load(); }));
    EXPECT_EQ(thread.state(), Thread::stopRequested);
    thread.stop();  // does nothing and does not wait
    EXPECT_EQ(thread.state(), Thread::stopRequested);
    thread.finished = false;
    EXPECT_TRUE(thread.start());
    EXPECT_TRUE(eventually([&] { return thread.finished.load(); }));
    thread.join();
}

TEST(Thread, BodyThatReturnsByItselfStaysRunningUntilStopped) {
    FinishingThread thread(false);
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(eventually([&] { return thread.finished.load(); }));
    EXPECT_EQ(thread.state(), Thread::running);
    EXPECT_FALSE(thread.start());
    thread.stop();  // returns at once: the body has already ended
    EXPECT_EQ(thread.state(), Thread::stopped);
    EXPECT_TRUE(thread.start());
    thread.join();
    thread.stop();
}

// A connection's thread is started on the accepting thread and joined on the game's: every join
// must wait on a handle that is still alive, whichever side lets go of it first.
TEST(Thread, JoinsOnOtherThreadsWhileBodiesEndAndStartAgainWaitSafely) {
    constexpr int restarts = 300;
    constexpr int joiners = 3;
    FinishingThread thread(true);
    std::atomic<bool> done{false};
    std::vector<std::thread> waiting;
    for (int index = 0; index < joiners; ++index) {
        waiting.emplace_back([&] {
            while (!done.load()) {
                thread.join();
            }
        });
    }
    for (int round = 0; round < restarts; ++round) {
        thread.finished = false;
        ASSERT_TRUE(thread.start());
        ASSERT_TRUE(eventually([&] { return thread.finished.load(); }));
        thread.join();
    }
    done = true;
    for (std::thread& joiner : waiting) {
        joiner.join();
    }
    EXPECT_EQ(thread.state(), Thread::stopRequested);
}

TEST(Thread, BaseBodyDoesNothing) {
    Thread thread;
    EXPECT_EQ(thread.run(), 0);
    ASSERT_TRUE(thread.start());
    thread.join();
    thread.stop();
}

TEST(Thread, SleepZeroAndYieldReturnPromptly) {
    auto before = std::chrono::steady_clock::now();
    Thread::sleep(0);
    Thread::yield();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
}

TEST(Thread, SleepLastsAtLeastTheGivenTime) {
    auto before = std::chrono::steady_clock::now();
    Thread::sleep(30);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
}

namespace {

// Ends by itself and keeps writing to its object after asking for the stop, as a body may until
// it returns: destroying the object at once must wait for those last steps.
class LastWordThread : public Thread {
public:
    int run() override {
        state_.store(stopRequested);
        last_word_ = 1;
        return 0;
    }
    bool ended() const { return state_.load() == stopRequested; }

private:
    int last_word_ = 0;
};

// Destroys itself as its last act.
class SelfDestroyingThread : public Thread {
public:
    explicit SelfDestroyingThread(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
    ~SelfDestroyingThread() override {
        stop();
        destroyed_.fetch_add(1);
    }
    int run() override {
        delete this;
        return 0;
    }

private:
    std::atomic<int>& destroyed_;
};

}  // namespace

// Every way a body ends, over and over; meaningful under ThreadSanitizer, which sees a missed
// join as a race with the destruction.
TEST(Thread, StartStopJoinAndDestroyInEveryOrderAreRaceFree) {
    constexpr int rounds = 150;
    std::atomic<int> destroyed{0};
    for (int round = 0; round < rounds; ++round) {
        auto* ending = new LastWordThread;
        ASSERT_TRUE(ending->start());
        std::thread destroyer([ending] {
            while (!ending->ended()) {
                Thread::yield();
            }
            delete ending;  // right after the end, on another thread than the start
        });

        LoopingThread looping;
        ASSERT_TRUE(looping.start());
        std::thread stopper([&] { looping.stop(); });
        looping.join();
        stopper.join();
        EXPECT_EQ(looping.state(), Thread::stopped);

        FinishingThread returning(false);
        ASSERT_TRUE(returning.start());
        std::thread lateStopper([&] {
            while (!returning.finished.load()) {
                Thread::yield();
            }
            returning.stop();
        });
        lateStopper.join();
        EXPECT_EQ(returning.state(), Thread::stopped);

        ASSERT_TRUE((new SelfDestroyingThread(destroyed))->start());
        destroyer.join();
    }
    EXPECT_TRUE(eventually([&] { return destroyed.load() == rounds; }));
}

TEST(Thread, BodyMayStopAndJoinItselfWithoutWaitingForever) {
    class SelfStopping : public Thread {
    public:
        int run() override {
            stop();
            join();
            done.store(true);
            return 0;
        }
        std::atomic<bool> done{false};
        int state() const { return state_.load(); }
    } thread;
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(eventually([&] { return thread.done.load(); }));
    EXPECT_EQ(thread.state(), Thread::stopped);
    thread.join();
    EXPECT_TRUE(thread.start());
    thread.join();
}

// Every test program starts the keyboard's repeat thread when the library is loaded and stops it
// at unload; listing the tests does little else. Many listings at once beside busy threads, as
// the test command does on a busy machine: under ThreadSanitizer, a race at start or exit fails
// a listing with the sanitizer's exit code.
TEST(Thread, ManyListingsOfThisProgramAtOnceEndCleanly) {
    constexpr int listers = 4;
    constexpr int listingsEach = 10;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "'" + program + "' --gtest_list_tests > /dev/null";
    std::atomic<bool> done{false};
    std::vector<std::thread> busy;
    for (int index = 0; index < 2; ++index) {
        busy.emplace_back([&] {
            while (!done.load(std::memory_order_relaxed)) {
            }
        });
    }
    std::atomic<int> failed{0};
    std::vector<std::thread> listing;
    for (int index = 0; index < listers; ++index) {
        listing.emplace_back([&] {
            for (int run = 0; run < listingsEach; ++run) {
                if (std::system(command.c_str()) != 0) {
                    failed.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& lister : listing) {
        lister.join();
    }
    done = true;
    for (std::thread& loop : busy) {
        loop.join();
    }
    EXPECT_EQ(failed.load(), 0) << "of " << listers * listingsEach << " listings";
}
