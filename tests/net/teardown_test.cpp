// Destroying connections while other threads still use them: nothing may run on, or hand out,
// a connection that the device has freed.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/netlib/bidirectionalconnection.h>
#include <ravoved/netlib/bidirectionalconnectionreceiver.h>
#include <ravoved/netlib/listeningconnection.h>
#include <ravoved/netlib/netdevice.h>

#include "netpeers.h"

namespace Mivo {
namespace {

using namespace Testing;

constexpr auto lingerTime = 10s;  ///< what a connection's close waits for unsent bytes
constexpr int rounds = 3;

class Teardown : public NetTest {
protected:
    ListeningConnection* listen(std::vector<BiDirectionalConnectionReceiver*> receivers) {
        ListeningConnection* listening = device_->createListeningConnection();
        port_ = freePort();
        listening->setLocalPort(port_);
        EXPECT_TRUE(listening->startListening());
        for (BiDirectionalConnectionReceiver* receiver : receivers) {
            listening->registerBiDirectionalConnectionReceiver(receiver);
        }
        return listening;
    }
    std::uint16_t port_ = 0;
};

// A sender blocked on a peer that never reads: each way of destroying the connection wakes
// it, and it leaves with the failure before the connection is freed (the sanitizers watch).
TEST_F(Teardown, DestroyingAConnectionEndsTheSendsBlockedOnItFirst) {
    struct Way {
        const char* name;
        void (*destroy)(NetDevice* device, BiDirectionalConnection* connection);
    };
    const Way ways[] = {
        {"destroyBiDirectionalConnection",
         [](NetDevice* device, BiDirectionalConnection* connection) {
             device->destroyBiDirectionalConnection(connection);
         }},
        {"destroyAllBiDirectionalConnections",
         [](NetDevice* device, BiDirectionalConnection*) {
             device->destroyAllBiDirectionalConnections();
         }},
        {"deinitialize",
         [](NetDevice* device, BiDirectionalConnection*) {
             device->deinitialize();
             device->initialize();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        for (int round = 0; round < rounds; ++round) {
            log_.clear();
            RawSocket peer;
            BiDirectionalConnection* connection = connectToRawPeer(peer);
            CollectingReceiver receiver;
            connection->registerMessageReceiver(&receiver);
            std::atomic<bool> sent{true};
            std::thread sender([&] {
                Message big = messageOf(std::string(64u << 20, 'd'));
                sent = connection->send(big);
            });
            ASSERT_FALSE(peer.readUpTo(4).empty()) << "the send has begun";
            std::this_thread::sleep_for(std::chrono::milliseconds(100 * round));
            const auto started = std::chrono::steady_clock::now();
            way.destroy(device_, connection);
            const auto took = std::chrono::steady_clock::now() - started;
            sender.join();
            EXPECT_FALSE(sent);
            EXPECT_TRUE(
                log_.contains(connectionLog(connection, " couldn't send content of message\n")));
            EXPECT_LT(took, lingerTime) << "no wait for bytes that nobody will read";
        }
    }
}

// Two receivers queue the same peers; the game takes them all from one and lets the other
// keep them. What the device destroys is gone from the second queue too.
TEST_F(Teardown, ReceiversNeverHandOutADestroyedConnection) {
    constexpr int peers = 3;
    BiDirectionalConnectionReceiver taking;
    BiDirectionalConnectionReceiver keeping;
    listen({&taking, &keeping});
    std::vector<RawSocket> sockets;
    std::vector<BiDirectionalConnection*> accepted;
    for (int peer = 0; peer < peers; ++peer) {
        sockets.push_back(connectRaw(port_));
        ASSERT_TRUE(eventually([&] {
            if (BiDirectionalConnection* connection = taking.popBiDirectionalConnection()) {
                accepted.push_back(connection);
            }
            return accepted.size() == sockets.size();
        }));
    }
    device_->destroyBiDirectionalConnection(accepted[1]);
    EXPECT_EQ(keeping.popBiDirectionalConnection(), accepted[0]);
    device_->destroyAllBiDirectionalConnections();
    EXPECT_EQ(keeping.popBiDirectionalConnection(), nullptr) << "the last one was destroyed too";
}

// Thread::stop() on a connection's or a listener's thread wakes its wait at once, as
// disconnect() and stopListening() do.
TEST_F(Teardown, ThreadStopWakesAWaitingConnectionOrListener) {
    RawSocket receivingPeer, waitingPeer;
    BiDirectionalConnection* receiving = connectToRawPeer(receivingPeer);
    CollectingReceiver receiver;
    receiving->registerMessageReceiver(&receiver);
    BiDirectionalConnection* waiting = connectToRawPeer(waitingPeer);  // for a first receiver
    BiDirectionalConnectionReceiver arrivals;
    ListeningConnection* accepting = listen({&arrivals});
    ListeningConnection* idle = listen({});
    std::this_thread::sleep_for(quietTime);  // each thread is in its wait now
    const std::vector<Thread*> threads = {receiving, waiting, accepting, idle};
    for (std::size_t index = 0; index < threads.size(); ++index) {
        Thread* thread = threads[index];
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            thread->stop();
            stopped = true;
        });
        const bool woke = eventually([&] { return stopped.load(); });
        if (!woke) {
            device_->destroyAllListeningConnections();  // their ends signal the waits
            device_->destroyAllBiDirectionalConnections();
        }
        stopper.join();
        ASSERT_TRUE(woke) << "thread " << index << " went on waiting";
    }
    EXPECT_FALSE(receiving->isAlive());
    EXPECT_FALSE(waiting->isAlive());
}

// Bytes of the calling thread's stack in use, below its top.
std::size_t stackInUse() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
        return 0;
    }
    void* lowest = nullptr;
    std::size_t size = 0;
    pthread_attr_getstack(&attributes, &lowest, &size);
    pthread_attr_destroy(&attributes);
    const char here = 0;
    return static_cast<std::size_t>(static_cast<const char*>(lowest) + size - &here);
}

class MeasuresItsStack : public MessageReceiver {
public:
    void receivedMessage() override { used = stackInUse(); }
    std::atomic<std::size_t> used{0};
};

class MeasuresItsStackOnArrival : public BiDirectionalConnectionReceiver {
public:
    void receivedConnection() override { used = stackInUse(); }
    std::atomic<std::size_t> used{0};
};

#if !defined(__SANITIZE_THREAD__)
// The threads have small stacks; what the library itself takes below a game's hooks (with the log
// attached, as here) leaves nearly all of it to the hook. (ThreadSanitizer reports stacks of its
// own making.)
TEST_F(Teardown, HooksGetMostOfTheThreadsStack) {
    constexpr std::size_t mostForTheLibrary = 32 * 1024;
    MeasuresItsStackOnArrival arrivals;
    listen({&arrivals});
    RawSocket peer = connectRaw(port_);
    ASSERT_TRUE(eventually([&] { return arrivals.used.load() != 0; }));
    BiDirectionalConnection* accepted = arrivals.popBiDirectionalConnection();
    ASSERT_NE(accepted, nullptr);
    MeasuresItsStack receiver;
    accepted->registerMessageReceiver(&receiver);
    ASSERT_TRUE(peer.sendAll(framed("how deep")));
    ASSERT_TRUE(eventually([&] { return receiver.used.load() != 0; }));
    std::printf("stack in use at the hooks: %zu bytes (message), %zu bytes (connection)\n",
                receiver.used.load(), arrivals.used.load());
    EXPECT_LT(receiver.used.load(), mostForTheLibrary);
    EXPECT_LT(arrivals.used.load(), mostForTheLibrary);
}
#endif

// A hook that makes a listener, still busy when another thread destroys every listener.
class ListensOnArrival : public BiDirectionalConnectionReceiver {
public:
    void receivedConnection() override {
        entered = true;
        std::this_thread::sleep_for(100ms);
        NetDevice::getInstance()->createListeningConnection();
    }
    std::atomic<bool> entered{false};
};

TEST_F(Teardown, AHookMayCreateAListenerWhileListenersAreDestroyed) {
    ListensOnArrival receiver;
    listen({&receiver});
    RawSocket peer = connectRaw(port_);
    ASSERT_TRUE(eventually([&] { return receiver.entered.load(); }));
    device_->destroyAllListeningConnections();
    int made = 0;
    for (const std::string& message : log_.messages()) {
        made += message.starts_with("NetDevice: created a listening connection at ");
    }
    EXPECT_EQ(made, 2) << "the test's listener and the hook's";
}

}  // namespace
}  // namespace Mivo
