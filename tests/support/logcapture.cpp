/*
 * Gathers log messages in one list shared by the whole process, because the sink is a plain
 * function with no object to write to. Keep one LogCapture alive at a time: a second empties the
 * list, and destroying either detaches the sink.
 */
#include "logcapture.h"

#include <algorithm>
#include <mutex>

#include <ravoved/foundation/log.h>

namespace Mivo::Testing {

namespace {

std::mutex captured_mutex;
std::vector<std::string> captured;

void captureSink(const char* message) {
    std::lock_guard<std::mutex> guard(captured_mutex);
    captured.emplace_back(message);
}

}  // namespace

LogCapture::LogCapture() {
    clear();
    Log::setSink(captureSink);
}

LogCapture::~LogCapture() {
    Log::setSink(nullptr);
}

std::vector<std::string> LogCapture::messages() const {
    // Copied under the lock, so a sink call on another thread cannot change the list midway.
    std::lock_guard<std::mutex> guard(captured_mutex);
    return captured;
}

bool LogCapture::contains(const std::string& message) const {
    return count(message) > 0;
}

int LogCapture::count(const std::string& message) const {
    std::lock_guard<std::mutex> guard(captured_mutex);
    return static_cast<int>(std::count(captured.begin(), captured.end(), message));
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> guard(captured_mutex);
    captured.clear();
}

}  // namespace Mivo::Testing
