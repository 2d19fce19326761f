#include <ravoved/foundation/log.h>

#include "foundation/heldlocks.h"
#include "foundation/logline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace Mivo {

// Constant-initialised, so threads started during library load can log safely.
constinit Mutex Log::lock_;
FILE* Log::file_ = nullptr;

namespace {

std::atomic<Log::LogSink> sink{nullptr};

// Trivially destructible, so it stays readable after this thread's destructors have run.
thread_local bool thread_log_destroyed = false;

// What this thread is logging: the pieces of the message it is writing, the whole messages held
// back until it holds no lock, and whether it is the one handing messages to the sink.
struct ThreadLog {
    std::string pending;
    std::deque<std::string> held_back;
    bool delivering = false;
    ~ThreadLog() {
        // A lock unlocked on another thread leaves this one counting it: what it held back
        // still goes out.
        deliverHeldBackMessages();
        thread_log_destroyed = true;
    }
};

// Devices log from static destructors at unload, after the main thread's thread-local log is
// gone: they share one that is never freed instead.
ThreadLog& threadLog() {
    if (thread_log_destroyed) {
        static ThreadLog* late = new ThreadLog;
        return *late;
    }
    thread_local ThreadLog log;
    return log;
}

// The whole messages of every thread on their way to the sink, in order of arrival. A thread
// that finds nobody delivering delivers them all, one at a time; the others wait until theirs
// has reached the sink, so a message is delivered when the call that logged it returns. Except
// while the sink waits for a thread to end (it stopped a connection, say): then nobody waits for
// the sink, which hands their messages over once the wait is over.
struct Delivery {
    std::mutex mutex;  // a leaf: held for a moment, never while the sink runs
    std::condition_variable progress;
    std::deque<std::string> queue;
    std::uint64_t queued = 0;
    std::uint64_t delivered = 0;
    std::uint64_t unattended = 0;  // the last message whose thread did not wait for it
    bool busy = false;
    int sink_waits = 0;
};

// Never freed, like the late thread log, for the messages of static destructors.
Delivery& delivery() {
    static Delivery* shared = new Delivery;
    return *shared;
}

}  // namespace

// The sink is entered with the log lock as the only lock of this thread, so whatever it calls
// takes its locks after that one, and what it logs is held back until it has returned.
struct LogDelivery {
    static void toSink(const std::string& message) {
        std::lock_guard<Mutex> guard(Log::lock_);
        if (Log::LogSink current = sink.load()) {
            current(message.c_str());
        }
    }

    // Up to this thread's own message and those nobody waits for; a thread still waiting
    // takes over the rest, so that a thread logging once is not kept delivering for others.
    static void deliverQueue(std::unique_lock<std::mutex>& guard, Delivery& shared,
                             std::uint64_t ticket) {
        while (!shared.queue.empty() &&
               (shared.delivered < ticket || shared.delivered < shared.unattended)) {
            const std::string message = std::move(shared.queue.front());
            shared.queue.pop_front();
            guard.unlock();
            toSink(message);
            guard.lock();
            ++shared.delivered;
            shared.progress.notify_all();
        }
    }
};

namespace {

// Called with no lock of the library held.
void submit(std::string message) {
    Delivery& shared = delivery();
    ThreadLog& log = threadLog();
    std::unique_lock<std::mutex> guard(shared.mutex);
    shared.queue.push_back(std::move(message));
    const std::uint64_t ticket = ++shared.queued;
    if (!log.delivering) {  // else logged by the sink: this thread's own loop delivers it
        shared.progress.wait(guard, [&] {
            return !shared.busy || shared.delivered >= ticket || shared.sink_waits > 0;
        });
        if (shared.delivered >= ticket) {
            return;
        }
    }
    if (shared.busy) {
        shared.unattended = std::max(shared.unattended, ticket);
        return;
    }
    shared.busy = true;
    log.delivering = true;
    LogDelivery::deliverQueue(guard, shared, ticket);
    shared.busy = false;
    log.delivering = false;
    shared.progress.notify_all();
}

}  // namespace

SinkWait::SinkWait() : raised_(threadLog().delivering) {
    if (raised_) {
        Delivery& shared = delivery();
        std::lock_guard<std::mutex> guard(shared.mutex);
        ++shared.sink_waits;
        shared.progress.notify_all();
    }
}

SinkWait::~SinkWait() {
    if (raised_) {
        Delivery& shared = delivery();
        std::lock_guard<std::mutex> guard(shared.mutex);
        --shared.sink_waits;
    }
}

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
    ThreadLog& log = threadLog();
    log.pending += piece;
    if (!endsMessage) {
        return;
    }
    // Taken out first: what the sink logs starts a message of its own.
    std::string message = std::move(log.pending);
    log.pending.clear();
    if (locksHeldByThisThread() > 0) {
        log.held_back.push_back(std::move(message));
        callLogWhenUnlocked();
        return;
    }
    deliverHeldBackMessages();  // older ones first
    submit(std::move(message));
}

void deliverHeldBackMessages() {
    ThreadLog& log = threadLog();
    while (!log.held_back.empty()) {
        std::string message = std::move(log.held_back.front());
        log.held_back.pop_front();
        submit(std::move(message));
    }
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
