#include <ravoved/foundation/log.h>

#include "foundation/logline.h"

#include <atomic>
#include <mutex>
#include <string>

namespace Mivo {

// Constant-initialised, so threads started during library load can log safely.
constinit Mutex Log::lock_;
FILE* Log::file_ = nullptr;

namespace {

std::atomic<Log::LogSink> sink{nullptr};

// Trivially destructible, so it stays readable after this thread's destructors have run.
thread_local bool pending_destroyed = false;

struct PendingMessage {
    std::string text;
    ~PendingMessage() { pending_destroyed = true; }
};

// The pieces of the message this thread is writing. Devices log from static destructors at
// unload, after the main thread's thread-local buffer is gone: they share a buffer that is
// never freed instead.
std::string& pendingMessage() {
    if (pending_destroyed) {
        static std::string* late = new std::string;
        return *late;
    }
    thread_local PendingMessage pending;
    return pending.text;
}

}  // namespace

bool logSinkAttached() {
    return sink.load(std::memory_order_relaxed) != nullptr;
}

void Log::setSink(LogSink newSink) {
    sink.store(newSink);
}

void Log::toStandardError(const char* message) {
    std::fputs(message, stderr);
    std::fflush(stderr);
}

void Log::append(const char* piece, bool endsMessage) {
    if (sink.load(std::memory_order_relaxed) == nullptr) {
        return;
    }
    std::string& pending = pendingMessage();
    pending += piece;
    if (!endsMessage) {
        return;
    }
    {
        std::lock_guard<Mutex> guard(lock_);
        if (LogSink current = sink.load()) {
            current(pending.c_str());
        }
    }
    pending.clear();
}

void Log::print(const char* text) {
    if (text == nullptr) {
        return;
    }
    std::string_view view(text);
    append(text, !view.empty() && view.back() == '\n');
}

void Log::print(const String& text) {
    print(text.c_str());
}

void Log::print(char c) {
    const char piece[2] = {c, '\0'};
    append(piece, c == '\n');
}

void Log::print(int value) {
    append(std::to_string(value).c_str(), false);
}

}  // namespace Mivo
