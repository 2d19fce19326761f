#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/foundation/log.h>
#include <ravoved/foundation/mutex.h>
#include <ravoved/foundation/thread.h>
#include <ravoved/netlib/netdevice.h>

#include "foundation/logline.h"
#include "logcapture.h"

using Mivo::Log;
using Mivo::String;
using Mivo::Testing::LogCapture;

TEST(Log, WithoutASinkPrintingHasNoEffectAndNeverBlocks) {
    Log::setSink(nullptr);
    Log::print("GfxDevice: create surface at ");
    Log::print(1234);
    Log::print('\n');
    LogCapture capture;  // attached afterwards: nothing of the above may surface
    EXPECT_TRUE(capture.messages().empty());
}

TEST(Log, PiecesOfOneThreadJoinUpToTheNewline) {
    LogCapture capture;
    Log::print("GfxDevice: create surface at ");
    Log::print(-42);
    Log::print(String(" of "));
    Log::print('x');
    Log::print("\n");
    Log::print("second\n");
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"GfxDevice: create surface at -42 of x\n", "second\n"}));
}

TEST(Log, OneCallWritesAWholeMessageOfEveryKindOfPiece) {
    LogCapture capture;
    const int object = 0;
    const std::string name = "beep.wav";
    Mivo::logLine("SfxDevice: ", String("sound "), name, ' ', -7, " of ", 65535u, " at ", &object,
                  "\n");
    Mivo::logLine("second", '\n');
    EXPECT_EQ(capture.messages(),
              (std::vector<std::string>{"SfxDevice: sound beep.wav -7 of 65535 at " +
                                            std::to_string(Mivo::addressAsInt(&object)) + "\n",
                                        "second\n"}));
}

TEST(Log, OneCallJoinsWhatTheThreadBeganWithPieces) {
    LogCapture capture;
    Log::print("begun ");
    Mivo::logLine("and ended\n");
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"begun and ended\n"});
}

TEST(Log, NewlineCharacterEndsAMessage) {
    LogCapture capture;
    Log::print("piece");
    EXPECT_TRUE(capture.messages().empty());
    Log::print('\n');
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"piece\n"});
}

TEST(Log, MessagesOfSeveralThreadsArriveWhole) {
    LogCapture capture;
    constexpr int threads = 8;
    constexpr int messagesPerThread = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < messagesPerThread; ++i) {
                Log::print("thread ");
                Log::print(t);
                Log::print(" message ");
                Log::print(i);
                Log::print(" end\n");
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    std::vector<std::string> messages = capture.messages();
    ASSERT_EQ(messages.size(), static_cast<size_t>(threads * messagesPerThread));
    std::set<std::string> expected;
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < messagesPerThread; ++i) {
            expected.insert("thread " + std::to_string(t) + " message " + std::to_string(i) +
                            " end\n");
        }
    }
    EXPECT_EQ(std::set<std::string>(messages.begin(), messages.end()), expected);
}

namespace {

std::atomic<int> inside_sink{0};
std::atomic<bool> overlapped{false};

void slowSink(const char*) {
    if (inside_sink.fetch_add(1) != 0) {
        overlapped = true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    inside_sink.fetch_sub(1);
}

}  // namespace

TEST(Log, SinkReceivesOneMessageAtATime) {
    Log::setSink(slowSink);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([] {
            for (int i = 0; i < 50; ++i) {
                Log::print("m\n");
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    Log::setSink(nullptr);
    EXPECT_FALSE(overlapped);
}

// Devices log from their destructors at unload, after thread-local storage has gone.
TEST(LogDeathTest, MessagesFromStaticDestructorsArriveWhole) {
    struct LogsAtExit {
        ~LogsAtExit() {
            Log::print("logged at ");
            Log::print(7);
            Log::print(" on unload\n");
        }
    };
    // A forked child would lack the library's threads that the unload stops: run a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static LogsAtExit at_exit;
            Log::setSink(Log::toStandardError);
            Log::print("a message long enough to live on the heap\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "a message long enough to live on the heap\nlogged at 7 on unload\n");
}

namespace {

std::vector<std::string> reentrant_messages;
int sink_depth = 0;
int deepest_sink = 0;

// Logs again from inside the sink, as a game's sink that reports on itself does.
void reentrantSink(const char* message) {
    deepest_sink = std::max(deepest_sink, ++sink_depth);
    reentrant_messages.emplace_back(message);
    if (std::string(message) == "outer\n") {
        Mivo::logLine("inner from the sink", '\n');
        Log::print("in pieces ");
        Log::print(2);
        Log::print("\n");
    }
    --sink_depth;
}

}  // namespace

TEST(Log, MessageLoggedFromTheSinkArrivesAfterItReturns) {
    reentrant_messages.clear();
    deepest_sink = 0;
    Log::setSink(reentrantSink);
    Mivo::logLine("outer\n");
    Mivo::logLine("after\n");
    Log::setSink(nullptr);
    EXPECT_EQ(reentrant_messages, (std::vector<std::string>{"outer\n", "inner from the sink\n",
                                                            "in pieces 2\n", "after\n"}));
    EXPECT_EQ(deepest_sink, 1);
}

TEST(Log, MessagesLoggedUnderALockArriveInOrderOnceTheLastLockIsUnlocked) {
    LogCapture capture;
    Mivo::Mutex outer;
    Mivo::Mutex inner;
    Mivo::logLine("before\n");
    outer.lock();
    Mivo::logLine("under one lock\n");
    inner.lock();
    Mivo::logLine("under two locks\n");
    inner.unlock();
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"before\n"});
    outer.unlock();
    Mivo::logLine("after\n");
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"before\n", "under one lock\n",
                                                            "under two locks\n", "after\n"}));
}

// A lock unlocked on another thread leaves its locker counting it as held: what the locker logs
// then is held back, and must still arrive when the thread ends.
TEST(Log, MessageHeldBackAtThreadExitStillArrives) {
    LogCapture capture;
    Mivo::Mutex handed;
    std::atomic<bool> locked{false};
    std::atomic<bool> unlocked{false};
    std::thread locker([&] {
        handed.lock();
        locked.store(true);
        locked.notify_one();
        unlocked.wait(false);
        Mivo::logLine("after the hand-over\n");
    });
    locked.wait(false);
    handed.unlock();
    unlocked.store(true);
    unlocked.notify_one();
    locker.join();
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"after the hand-over\n"});
}

namespace {

std::atomic<int> sink_calls{0};

// Calls into the network device, which takes its list lock, from inside the sink.
void sinkCallingTheNetwork(const char*) {
    sink_calls.fetch_add(1);
    Mivo::NetDevice::getInstance()->destroyListeningConnection(nullptr);
}

}  // namespace

// Another thread logs under the list lock that the sink takes: with the sink entered under that
// lock, or the log lock taken while holding it, one of the two would wait for the other forever.
TEST(Log, SinkMayCallTheLibraryWhileAnotherThreadLogsUnderItsLock) {
    constexpr int rounds = 200;
    Mivo::NetDevice* device = Mivo::NetDevice::getInstance();
    Log::setSink(sinkCallingTheNetwork);
    std::thread network([device] {
        for (int round = 0; round < rounds; ++round) {
            device->destroyListeningConnection(device->createListeningConnection());
        }
    });
    for (int round = 0; round < rounds; ++round) {
        Mivo::logLine("game ", round, '\n');
    }
    network.join();
    Log::setSink(nullptr);
    EXPECT_GT(sink_calls.load(), 2 * rounds);
}

namespace {

// Logs as its body ends, with no lock held: its message has to reach the sink.
class LogsAtItsEnd : public Mivo::Thread {
public:
    ~LogsAtItsEnd() override { stop(); }
    int run() override {
        while (state_.load() == running) {
            Mivo::Thread::sleep(1);
        }
        Mivo::logLine("the worker ended\n");
        return 0;
    }
};

LogsAtItsEnd* stopped_from_the_sink = nullptr;
std::vector<std::string> stopping_messages;

void sinkStoppingTheWorker(const char* message) {
    stopping_messages.emplace_back(message);
    if (std::string(message) == "stop the worker\n") {
        stopped_from_the_sink->stop();
    }
}

}  // namespace

// The sink waits for a thread that logs before it ends: that message must not wait for the sink.
TEST(Log, SinkMayStopAThreadThatLogsAsItEnds) {
    LogsAtItsEnd worker;
    stopped_from_the_sink = &worker;
    stopping_messages.clear();
    ASSERT_TRUE(worker.start());
    Log::setSink(sinkStoppingTheWorker);
    Mivo::logLine("stop the worker\n");
    Log::setSink(nullptr);
    EXPECT_EQ(stopping_messages,
              (std::vector<std::string>{"stop the worker\n", "the worker ended\n"}));
}
