#include <ravoved/foundation/thread.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>
#include <thread>

#include "foundation/heldlocks.h"
#include "foundation/threadcontrol.h"

namespace Mivo {

// A joinable platform thread: whoever ends it joins it once, so its end is ordered before
// whatever comes next (a restart, the destruction of the object), and nothing is shared with
// the body that it could release while another thread still reads it.
struct Thread::Handle {
    pthread_t id;
};

namespace {

// The entry function of every platform thread. Nothing touches the object after the body: the
// body may have destroyed it.
void* thread_start_hack(void* object) {
    static_cast<Thread*>(object)->run();
    return nullptr;
}

bool launch(pthread_t& id, std::size_t stackSize, Thread* object) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    const bool sized =
        stackSize == 0 || pthread_attr_setstacksize(&attributes, std::max(stackSize, minimum)) == 0;
    const bool started = sized && pthread_create(&id, &attributes, thread_start_hack, object) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

bool isCallingThread(const pthread_t& id) {
    return pthread_equal(id, pthread_self()) != 0;
}

}  // namespace

struct ThreadControlAccess {
    static void setStackSize(Thread& thread, std::size_t bytes) {
        std::lock_guard<Mutex> guard(thread.handle_mutex_);
        thread.stack_size_ = bytes;
    }

    static void setStopWaker(Thread& thread, void (*waker)(void*), void* context) {
        std::lock_guard<Mutex> guard(thread.handle_mutex_);
        thread.stop_waker_ = waker;
        thread.stop_waker_context_ = waker != nullptr ? context : nullptr;
    }
};

void ThreadControl::setStackSize(Thread& thread, std::size_t bytes) {
    ThreadControlAccess::setStackSize(thread, bytes);
}

void ThreadControl::setStopWaker(Thread& thread, void (*waker)(void* context), void* context) {
    ThreadControlAccess::setStopWaker(thread, waker, context);
}

// A body still running at destruction is the deriving class's fault and is not waited for; one
// that has asked to end (or returned) is joined, so its last steps are over before the object
// goes.
Thread::~Thread() {
    if (state_.load() == running) {
        kill();
    }
    SinkWait wait;
    std::lock_guard<Mutex> guard(join_mutex_);
    releaseBody(state_.load() != running);
}

bool Thread::start() {
    SinkWait wait;
    std::lock_guard<Mutex> guard(join_mutex_);
    if (state_.load() == running) {
        return false;
    }
    releaseBody(true);  // stopped, or it asked to end: it has returned or is returning
    std::size_t stackSize = 0;
    {
        std::lock_guard<Mutex> settings(handle_mutex_);
        stackSize = stack_size_;
    }
    state_.store(running);
    auto handle = std::make_shared<Handle>();
    if (!launch(handle->id, stackSize, this)) {
        state_.store(stopped);
        return false;
    }
    replaceHandle(std::move(handle));
    return true;
}

void Thread::stop() {
    int expected = running;
    if (!state_.compare_exchange_strong(expected, stopRequested)) {
        return;
    }
    std::shared_ptr<Handle> body;
    void (*waker)(void*) = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<Mutex> guard(handle_mutex_);
        body = handle_;
        waker = stop_waker_;
        context = stop_waker_context_;
    }
    if (waker != nullptr) {
        waker(context);
    }
    joinBody(body);
    // A start() on another thread meanwhile owns the state now.
    expected = stopRequested;
    state_.compare_exchange_strong(expected, stopped);
}

void Thread::join() {
    std::shared_ptr<Handle> body;
    {
        std::lock_guard<Mutex> guard(handle_mutex_);
        body = handle_;
    }
    joinBody(body);
}

// Joins that body if it is still the one of handle_: another joiner or a start() may have
// joined it meanwhile. A body cannot wait for itself.
void Thread::joinBody(const std::shared_ptr<Handle>& body) {
    if (!body || isCallingThread(body->id)) {
        return;
    }
    SinkWait wait;
    std::lock_guard<Mutex> guard(join_mutex_);
    if (handle_ != body) {
        return;
    }
    pthread_join(body->id, nullptr);
    replaceHandle(nullptr);
}

// With join_mutex_ held. A body that restarts or destroys its own object is left to release
// itself, as is one not waited for.
void Thread::releaseBody(bool mayWait) {
    if (!handle_) {
        return;
    }
    if (mayWait && !isCallingThread(handle_->id)) {
        pthread_join(handle_->id, nullptr);
    } else {
        pthread_detach(handle_->id);
    }
    replaceHandle(nullptr);
}

// With join_mutex_ held; handle_mutex_ lets stop() and join() read handle_ without waiting.
void Thread::replaceHandle(std::shared_ptr<Handle> handle) {
    std::lock_guard<Mutex> guard(handle_mutex_);
    handle_ = std::move(handle);
}

void Thread::kill() {}

void Thread::yield() {
    std::this_thread::yield();
}

void Thread::sleep(unsigned int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int Thread::run() {
    return 0;
}

}  // namespace Mivo
