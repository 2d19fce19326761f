#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/foundation/log.h>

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
