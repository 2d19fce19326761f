#pragma once

namespace Mivo {

// Every Mutex the calling thread has locked and not unlocked yet counts. The log holds back a
// message logged under a lock, so that the game's sink never runs while the thread holds one.
int locksHeldByThisThread();

// The log asks to be called (deliverHeldBackMessages) once this thread's last lock is unlocked.
void callLogWhenUnlocked();

// In the log: delivers the messages it held back on this thread, oldest first.
void deliverHeldBackMessages();

// Held while the calling thread waits for another thread to end. Inside the game's sink, it lets
// the messages of the other threads go on without waiting for the sink, which is not returning
// before that thread has ended.
class SinkWait {
public:
    SinkWait();
    ~SinkWait();
    SinkWait(const SinkWait&) = delete;
    SinkWait& operator=(const SinkWait&) = delete;

private:
    bool raised_;
};

}  // namespace Mivo
