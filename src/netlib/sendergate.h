#pragma once

#include <atomic>

namespace Mivo {

/// Counts the threads inside a connection's send(), so that destroying the connection waits
/// until they have left it.
class SenderGate {
public:
    /// A send's stay in the gate, left as its last step on the connection.
    class Inside {
    public:
        explicit Inside(SenderGate& gate) : gate_(gate) { gate_.enter(); }
        ~Inside() { gate_.leave(); }
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;

    private:
        SenderGate& gate_;
    };

    void enter();
    void leave();  ///< the last step of a send on the connection
    void waitUntilEmpty();

private:
    std::atomic<int> inside_{0};
};

}  // namespace Mivo
