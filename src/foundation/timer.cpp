/*
 * A stopwatch: start() and stop() note clock readings in seconds, and getDuration() subtracts
 * them, using the current time while running.
 */
#include <ravoved/foundation/timer.h>

#include <chrono>

namespace Mivo {

void Timer::start() {
    // Starting again while running keeps the first start time; after a stop, the earlier span is
    // discarded, not added to.
    if (status_ == running) {
        return;
    }
    start_time_ = getSecondsSinceStart();
    stop_time_ = start_time_;
    status_ = running;
}

void Timer::stop() {
    if (status_ == stopped) {
        return;
    }
    stop_time_ = getSecondsSinceStart();
    status_ = stopped;
}

double Timer::getDuration() {
    // Started at 10.0 and stopped at 12.5, this stays 2.5 until the next start().
    return (status_ == running ? getSecondsSinceStart() : stop_time_) - start_time_;
}

int Timer::getStatus() {
    return status_;
}

double Timer::getSecondsSinceStart() {
    // steady_clock is the monotonic high-resolution counter on every platform we build for.
    using Seconds = std::chrono::duration<double>;
    // The clock's epoch is unspecified, so only differences between two readings mean anything.
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace Mivo
