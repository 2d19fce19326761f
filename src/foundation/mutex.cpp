#include <ravoved/foundation/mutex.h>

#include "foundation/heldlocks.h"

#if defined(__SANITIZE_THREAD__)
#define RAVOVED_TSAN_MUTEX 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RAVOVED_TSAN_MUTEX 1
#endif
#endif

#ifdef RAVOVED_TSAN_MUTEX
#include <sanitizer/tsan_interface.h>
#endif

namespace Mivo {

namespace {

// Trivially destructible, so they work while the library is unloaded too.
thread_local int held_locks = 0;
thread_local bool log_waits = false;

constexpr int free_bit = 1;
// Set by a thread that sleeps for the lock, so that only an unlock with a sleeper makes a system
// call: the standard library's wait list is shared by every atomic that hashes alike, and one
// thread waiting long anywhere (a keyboard's repeat thread) would otherwise cost every unlock of
// its neighbours a wake-up.
constexpr int waiters_bit = static_cast<int>(0x80000000u);

struct Unlock {
    int word;          // to store
    bool handed_over;  // unlocked on another thread than the locker's
};

#ifdef RAVOVED_TSAN_MUTEX
// ThreadSanitizer sees only the locks it intercepts; these tell it that this semaphore is one,
// so that its lock-order and double-lock checks cover the library's locks. It knows a lock by an
// address and its holder by the locking thread, which an unlock on another thread cannot
// change: such an unlock hands the lock over to a new address instead, where the next holder
// finds what the unlocking thread released. So under the sanitizer the word also holds the
// holder's thread tag and the lock's address, as a number in a block that is never reused.
constexpr int tag_shift = 1;
constexpr int tag_mask = 0x7ff;
constexpr int identity_shift = 12;
constexpr int identity_count = 1 << 19;

int identityOf(int word) {
    return (word >> identity_shift) & (identity_count - 1);
}

void* addressOf(int identity) {
    static char* const block = new char[identity_count];
    return block + identity;
}

int freshIdentity() {
    static std::atomic<int> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) % (identity_count - 1) + 1;
}

int threadTag() {
    static std::atomic<int> last{0};
    thread_local const int tag = last.fetch_add(1, std::memory_order_relaxed) % tag_mask + 1;
    return tag;
}

int withIdentity(std::atomic<int>& word) {
    int seen = word.load(std::memory_order_relaxed);
    while (identityOf(seen) == 0) {
        const int named = seen | freshIdentity() << identity_shift;
        if (word.compare_exchange_weak(seen, named, std::memory_order_relaxed)) {
            return named;
        }
    }
    return seen;
}

int takenWord(int freeWord) {
    return (freeWord & ~(free_bit | tag_mask << tag_shift)) | threadTag() << tag_shift;
}

void beforeLock(int word) {
    __tsan_mutex_pre_lock(addressOf(identityOf(word)), 0);
}

void afterLock(int word) {
    __tsan_mutex_post_lock(addressOf(identityOf(word)), 0, 0);
}

// The word the unlock stores; the store and its wake-up run inside the annotation, since the
// next holder may destroy the lock as soon as it has it.
Unlock beforeUnlock(int word) {
    if ((word >> tag_shift & tag_mask) == threadTag()) {
        __tsan_mutex_pre_unlock(addressOf(identityOf(word)), 0);
        return {word | free_bit, false};
    }
    const int identity = freshIdentity();
    __tsan_release(addressOf(identity));
    __tsan_mutex_pre_signal(addressOf(identity), 0);
    return {identity << identity_shift | free_bit, true};
}

void afterUnlock(Unlock unlock) {
    void* address = addressOf(identityOf(unlock.word));
    if (unlock.handed_over) {
        __tsan_mutex_post_signal(address, 0);
    } else {
        __tsan_mutex_post_unlock(address, 0);
    }
}

void destroyed(int word) {
    if (identityOf(word) != 0) {
        __tsan_mutex_destroy(addressOf(identityOf(word)), 0);
    }
}
#else
int withIdentity(std::atomic<int>& word) {
    return word.load(std::memory_order_relaxed);
}
int takenWord(int) {
    return 0;
}
void beforeLock(int) {}
void afterLock(int) {}
Unlock beforeUnlock(int) {
    return {free_bit, false};
}
void afterUnlock(Unlock) {}
void destroyed(int) {}
#endif

}  // namespace

int locksHeldByThisThread() {
    return held_locks;
}

void callLogWhenUnlocked() {
    log_waits = true;
}

Mutex::~Mutex() {
    destroyed(semaphore_.load(std::memory_order_relaxed));
}

void Mutex::lock() {
    int seen = withIdentity(semaphore_);
    beforeLock(seen);
    int sleeper = 0;  // once this thread has slept, others may sleep too: its unlock wakes one
    int taken = 0;
    for (;;) {
        if ((seen & free_bit) != 0) {
            taken = takenWord(seen) | sleeper;
            if (semaphore_.compare_exchange_weak(seen, taken, std::memory_order_acquire,
                                                 std::memory_order_relaxed)) {
                break;
            }
            continue;
        }
        if ((seen & waiters_bit) == 0 && !semaphore_.compare_exchange_weak(
                                             seen, seen | waiters_bit, std::memory_order_relaxed)) {
            continue;
        }
        sleeper = waiters_bit;
        semaphore_.wait(seen | waiters_bit, std::memory_order_seq_cst);
        seen = semaphore_.load(std::memory_order_relaxed);
    }
    afterLock(taken);
    ++held_locks;
}

// An unlock on another thread than the locker's leaves the count of neither below zero. The
// exchange and the wait's look are sequentially consistent with the wait list's count, so a
// sleeper that set the bit is either woken or sees the lock free.
void Mutex::unlock() {
    const Unlock unlock = beforeUnlock(semaphore_.load(std::memory_order_relaxed) & ~waiters_bit);
    if ((semaphore_.exchange(unlock.word, std::memory_order_seq_cst) & waiters_bit) != 0) {
        semaphore_.notify_one();
    }
    afterUnlock(unlock);
    if (held_locks > 0) {
        --held_locks;
    }
    if (held_locks == 0 && log_waits) {
        log_waits = false;
        deliverHeldBackMessages();
    }
}

}  // namespace Mivo
