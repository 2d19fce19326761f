// Faults the connections once had, each shown by the case that caught it.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/netlib/bidirectionalconnection.h>
#include <ravoved/netlib/bidirectionalconnectionreceiver.h>
#include <ravoved/netlib/listeningconnection.h>
#include <ravoved/netlib/netdevice.h>

#include "netpeers.h"

// Every allocation of this program goes through malloc here, so that one size can be made to
// fail: the first allocation of refused_size succeeds, every later one of that size fails.
namespace {

std::atomic<std::size_t> refused_size{0};
std::atomic<int> allocations_of_refused_size{0};

void* allocate(std::size_t size) {
    if (size != 0 && size == refused_size.load() && allocations_of_refused_size++ > 0) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size) {
    if (void* bytes = allocate(size)) {
        return bytes;
    }
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* bytes) noexcept {
    std::free(bytes);
}
void operator delete[](void* bytes) noexcept {
    std::free(bytes);
}
void operator delete(void* bytes, std::size_t) noexcept {
    std::free(bytes);
}
void operator delete[](void* bytes, std::size_t) noexcept {
    std::free(bytes);
}

namespace Mivo {
namespace {

using namespace Testing;

constexpr auto lingerTime = 10s;  ///< what a connection's close waits for unsent bytes
constexpr auto generous = 60s;    ///< a bound for what should take seconds

// Notes whether each connection it is handed is alive at that moment.
class AliveAtHandOver : public BiDirectionalConnectionReceiver {
public:
    void receivedConnection() override {
        BiDirectionalConnection* connection = popBiDirectionalConnection();
        std::lock_guard<std::mutex> guard(mutex_);
        ++handed_;
        dead_ += connection->isAlive() ? 0 : 1;
    }
    int handed() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return handed_;
    }
    int dead() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return dead_;
    }

private:
    mutable std::mutex mutex_;
    int handed_ = 0;
    int dead_ = 0;
};

class Mends : public NetTest {
protected:
    // Ends every connection when a check returns, before the receivers on its stack go: a
    // listener or connection left running would hand them on after their end.
    class EndsConnections {
    public:
        explicit EndsConnections(NetDevice* device) : device_(device) {}
        ~EndsConnections() {
            device_->destroyAllListeningConnections();
            device_->destroyAllBiDirectionalConnections();
        }
        EndsConnections(const EndsConnections&) = delete;
        EndsConnections& operator=(const EndsConnections&) = delete;

    private:
        NetDevice* device_;
    };

    ListeningConnection* listen(BiDirectionalConnectionReceiver* receiver) {
        ListeningConnection* listening = device_->createListeningConnection();
        port_ = freePort();
        listening->setLocalPort(port_);
        EXPECT_TRUE(listening->startListening());
        if (receiver != nullptr) {
            listening->registerBiDirectionalConnectionReceiver(receiver);
        }
        return listening;
    }

public:
    void aliveAtHandOver();
    void unallocatableCopyEndsTheConnection();
    void temporaryAcceptFailureKeepsListening();
    void backlogHoldsABurst();
    void failureMessagesEndTheirLine();
    void stalledSendFails();
    void closesLingerSideBySide();

protected:
    std::uint16_t port_ = 0;
};

void Mends::aliveAtHandOver() {
    constexpr int peers = 50;
    AliveAtHandOver receiver;
    listen(&receiver);
    std::vector<RawSocket> sockets;
    for (int peer = 0; peer < peers; ++peer) {
        sockets.push_back(connectRaw(port_));
    }
    ASSERT_TRUE(eventually([&] { return receiver.handed() == peers; }));
    EXPECT_EQ(receiver.dead(), 0) << "of " << peers << " healthy peers";
}

void Mends::unallocatableCopyEndsTheConnection() {
    constexpr std::size_t size = 300001;  // no other allocation of the program has this size
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    CollectingReceiver first;
    CollectingReceiver second;
    const EndsConnections ends(device_);
    connection->registerMessageReceiver(&first);
    connection->registerMessageReceiver(&second);
    // The body shares the message's own block, of another size; the copy for a receiver has a
    // buffer of exactly the body's size, and is refused.
    allocations_of_refused_size = 1;
    refused_size = size;
    ASSERT_TRUE(peer.sendAll(framed(std::string(size, 'c')) + framed("after")));
    const bool ended = eventually([&] { return !connection->isAlive(); });
    refused_size = 0;
    EXPECT_TRUE(ended);
    EXPECT_TRUE(
        log_.contains(connectionLog(connection, " received message with invalid length\n")));
    EXPECT_EQ(first.arrivals() + second.arrivals(), 0) << "nothing, and no empty message";
}

void Mends::temporaryAcceptFailureKeepsListening() {
    BiDirectionalConnectionReceiver receiver;
    const EndsConnections ends(device_);
    ListeningConnection* listening = listen(&receiver);
    RawSocket waiting(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(waiting.valid());

    // No descriptor can be opened while the limit is the lowest free number.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit none = before;
    none.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    const bool connected =
        connect(waiting.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const std::string failure = listeningLog(listening, " couldn't accept incoming connection\n");
    const bool failed = eventually([&] { return log_.contains(failure); });
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);

    ASSERT_TRUE(connected);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(eventually([&] { return receiver.popBiDirectionalConnection() != nullptr; }))
        << "the peer is accepted once descriptors are there again";
    EXPECT_TRUE(listening->isAlive());
}

void Mends::backlogHoldsABurst() {
    constexpr int peers = 100;
    BiDirectionalConnectionReceiver receiver;
    const EndsConnections ends(device_);
    ListeningConnection* listening = listen(nullptr);
    // Nobody accepts yet: the system completes a connection only while the backlog has room.
    std::vector<RawSocket> sockets;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    for (int peer = 0; peer < peers; ++peer) {
        sockets.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        connect(sockets.back().fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    auto completed = [&] {
        int count = 0;
        for (const RawSocket& socket : sockets) {
            pollfd entry{socket.fd(), POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            count += poll(&entry, 1, 0) == 1 &&
                     getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                     error == 0;
        }
        return count;
    };
    EXPECT_TRUE(eventually([&] { return completed() == peers; }))
        << completed() << " of " << peers << " connected";
    listening->registerBiDirectionalConnectionReceiver(&receiver);
    int accepted = 0;
    EXPECT_TRUE(eventually([&] {
        while (receiver.popBiDirectionalConnection() != nullptr) {
            ++accepted;
        }
        return accepted == peers;
    }));
}

void Mends::failureMessagesEndTheirLine() {
    // Each is a whole message of its own, so it reaches the log sink at once.
    BiDirectionalConnection* unconnected = device_->createBiDirectionalConnection();
    Message message = messageOf("nobody listens");
    EXPECT_FALSE(unconnected->send(message));
    EXPECT_TRUE(log_.contains(connectionLog(unconnected, " couldn't send header of message\n")));

    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    BiDirectionalConnection* adopted = device_->createBiDirectionalConnection();
    adopted->setSocket(pipe_ends[0]);  // refused, so the first poll has no socket
    ::close(pipe_ends[1]);
    CollectingReceiver receiver;
    const EndsConnections ends(device_);
    adopted->registerMessageReceiver(&receiver);
    ASSERT_TRUE(adopted->start());
    EXPECT_TRUE(eventually([&] {
        return log_.contains(connectionLog(adopted, " couldn't poll receiving socket\n"));
    }));

    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    std::atomic<bool> sent{true};
    std::thread sender([&] {
        Message big = messageOf(std::string(64u << 20, 'b'));
        sent = connection->send(big);
    });
    ASSERT_EQ(peer.readUpTo(4 + 1000).size(), 4u + 1000);
    const linger reset{1, 0};
    setsockopt(peer.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    peer.close();
    sender.join();
    EXPECT_FALSE(sent);
    EXPECT_TRUE(log_.contains(connectionLog(connection, " couldn't send content of message\n")));
}

void Mends::stalledSendFails() {
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    std::atomic<bool> returned{false};
    std::atomic<bool> sent{true};
    std::atomic<std::chrono::steady_clock::duration::rep> took{0};
    std::thread sender([&] {
        Message big = messageOf(std::string(64u << 20, 's'));
        const auto started = std::chrono::steady_clock::now();
        sent = connection->send(big);
        took = (std::chrono::steady_clock::now() - started).count();
        returned = true;
    });
    // The peer reads nothing, ever.
    const bool gaveUp = eventually([&] { return returned.load(); }, generous);
    if (!gaveUp) {
        const linger reset{1, 0};
        setsockopt(peer.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        peer.close();  // lets the send end, so the thread can be joined
    }
    sender.join();
    EXPECT_TRUE(gaveUp);
    EXPECT_FALSE(sent);
    // The stall is noticed after ten seconds; the close then need not wait for what is queued.
    EXPECT_LT(std::chrono::steady_clock::duration(took.load()), 12s);
    EXPECT_FALSE(connection->isAlive());
    EXPECT_TRUE(log_.contains(connectionLog(connection, " couldn't send content of message\n")));
}

void Mends::closesLingerSideBySide() {
    constexpr int connections = 5;
    std::vector<RawSocket> peers(connections);
    for (RawSocket& peer : peers) {
        BiDirectionalConnection* connection = connectToRawPeer(peer);
        // Far more than the peer's receive window: most of it waits in the sending socket.
        Message message = messageOf(std::string(1u << 20, 'l'));
        ASSERT_TRUE(connection->send(message));
    }
    const auto started = std::chrono::steady_clock::now();
    device_->destroyAllBiDirectionalConnections();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2 * lingerTime);
}

TEST_F(Mends, EachFaultStaysMended) {
    struct Mend {
        const char* fault;
        void (Mends::*check)();
    };
    const Mend mends[] = {
        {"accepted connections were not yet alive at hand-over", &Mends::aliveAtHandOver},
        {"an unallocatable receiver copy arrived as an empty message",
         &Mends::unallocatableCopyEndsTheConnection},
        {"one descriptor shortage ended listening for good",
         &Mends::temporaryAcceptFailureKeepsListening},
        {"a backlog of 20 lost the peers of a burst", &Mends::backlogHoldsABurst},
        {"send and poll failures never ended their line", &Mends::failureMessagesEndTheirLine},
        {"a send to a peer that stopped reading never returned, then lingered for its bytes",
         &Mends::stalledSendFails},
        {"closing one lingering connection after another", &Mends::closesLingerSideBySide},
    };
    for (const Mend& mend : mends) {
        SCOPED_TRACE(mend.fault);
        log_.clear();
        (this->*mend.check)();
        device_->destroyAllListeningConnections();
        device_->destroyAllBiDirectionalConnections();
    }
}

}  // namespace
}  // namespace Mivo
