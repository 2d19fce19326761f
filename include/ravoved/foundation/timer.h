#pragma once

#include <ravoved/foundation/export.h>

namespace Mivo {

/// A stopwatch on the library's clock. Not shared between threads.
class MIVO_API Timer {
public:
    Timer() = default;  ///< a stopped timer with duration 0.0
    virtual ~Timer() = default;

    void start();          ///< starts timing from now; a running timer keeps its start
    void stop();           ///< freezes the duration; a stopped timer stays as it is
    double getDuration();  ///< seconds: up to now while running, else up to stop()
    int getStatus();       ///< 0 running, 1 stopped

    /// The library's clock in seconds: monotonic, high resolution, only differences count.
    static double getSecondsSinceStart();

private:
    static constexpr int running = 0;
    static constexpr int stopped = 1;

    double start_time_ = 0.0;  ///< clock reading at start()
    double stop_time_ = 0.0;   ///< clock reading at stop()
    int status_ = stopped;
};

}  // namespace Mivo
