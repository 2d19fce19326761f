/*
 * Checks the timer's start, stop and duration, in seconds, against real sleeps. Reading the
 * duration of a running timer gives the time so far, while stop() freezes it until the next
 * start().
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <ravoved/foundation/thread.h>
#include <ravoved/foundation/timer.h>

using Mivo::Thread;
using Mivo::Timer;

// The machines are shared and noisy: lower bounds are firm, upper bounds generous.

TEST(Timer, NeverStartedTimerIsStoppedWithZeroDuration) {
    Timer timer;
    // Status 1 means stopped, 0 running.
    EXPECT_EQ(timer.getStatus(), 1);
    EXPECT_EQ(timer.getDuration(), 0.0);
    timer.stop();
    EXPECT_EQ(timer.getDuration(), 0.0);
}

TEST(Timer, StoppedDurationIsFrozen) {
    Timer timer;
    timer.start();
    EXPECT_EQ(timer.getStatus(), 0);
    Thread::sleep(500);
    timer.stop();
    EXPECT_EQ(timer.getStatus(), 1);
    double duration = timer.getDuration();
    EXPECT_GE(duration, 0.49);
    EXPECT_LT(duration, 3.0);
    Thread::sleep(20);
    EXPECT_EQ(timer.getDuration(), duration);
}

TEST(Timer, RunningDurationGrowsAndStartDoesNotRestart) {
    Timer timer;
    timer.start();
    Thread::sleep(50);
    double first = timer.getDuration();
    EXPECT_GE(first, 0.049);
    timer.start();
    Thread::sleep(20);
    // Had the second start() begun again from zero, this would read about 0.02 instead of at least
    // 0.069.
    EXPECT_GE(timer.getDuration(), first + 0.019);
}

TEST(Timer, StartAfterStopTimesAgainFromZero) {
    Timer timer;
    timer.start();
    Thread::sleep(100);
    timer.stop();
    timer.start();
    // A duration carried over from the first timing would already be 0.1 or more, so the limit
    // lies just below it.
    EXPECT_LT(timer.getDuration(), 0.09);
}

TEST(Timer, ClockReadingsTenMillisecondsApartDifferByAboutTen) {
    double first = Timer::getSecondsSinceStart();
    Thread::sleep(10);
    double difference = Timer::getSecondsSinceStart() - first;
    EXPECT_GE(difference, 0.0099);
    EXPECT_LT(difference, 1.0);
}
