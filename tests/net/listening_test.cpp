/*
 * Checks how a listening connection takes in peers and hands them to connection receivers, and
 * what stopping, restarting and destroying it leave behind. The network tests start a listener on
 * a free port, register a receiver that counts or attaches, and connect raw sockets or the
 * library's own client to it. Arrivals come on the listening thread, so the tests wait for them
 * with a time limit before they look. Accepted connections belong to the device; the tests hold
 * plain pointers that are valid only until the device destroys them. Where log lines are compared
 * exactly, the log is cleared just before the step under test.
 */
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/netlib/bidirectionalconnection.h>
#include <ravoved/netlib/bidirectionalconnectionreceiver.h>
#include <ravoved/netlib/listeningconnection.h>
#include <ravoved/netlib/netdevice.h>

#include "foundation/address.h"
#include "netpeers.h"

namespace Mivo {
namespace {

using namespace Testing;

// Counts arrivals and leaves the connections queued until the test pops them. The count is atomic
// because the listening thread raises it while the test thread reads it.
class CountingConnectionReceiver : public BiDirectionalConnectionReceiver {
public:
    void receivedConnection() override { ++arrivals; }
    // Succeeds with count or more, so it cannot show one arrival too many. A test that wants an
    // exact number compares arrivals afterwards.
    bool waitFor(int count) const {
        return eventually([&] { return arrivals.load() >= count; });
    }
    // Empties the queue, oldest first. Null marks its end, which is unambiguous because a pushed
    // null is not queued.
    std::vector<BiDirectionalConnection*> popAll() {
        std::vector<BiDirectionalConnection*> all;
        while (BiDirectionalConnection* connection = popBiDirectionalConnection()) {
            all.push_back(connection);
        }
        return all;
    }
    std::atomic<int> arrivals{0};
};

// Registers a message receiver on every new connection, on the listening thread.
class AttachingConnectionReceiver : public BiDirectionalConnectionReceiver {
public:
    // The message receiver is only borrowed and must outlive its use by the connections.
    explicit AttachingConnectionReceiver(MessageReceiver* messages) : messages_(messages) {}
    // Relies on a connection being queued before this call, as the popped pointer is used
    // unchecked. The receiver is registered before the connection enters the list, so whoever
    // finds it in connections() can count on its messages being collected.
    void receivedConnection() override {
        BiDirectionalConnection* connection = popBiDirectionalConnection();
        connection->registerMessageReceiver(messages_);
        std::lock_guard<std::mutex> guard(mutex_);
        connections_.push_back(connection);
    }
    // Returns a copy made under the lock, so the test can index it while the listening thread adds
    // more.
    std::vector<BiDirectionalConnection*> connections() {
        std::lock_guard<std::mutex> guard(mutex_);
        return connections_;
    }

private:
    MessageReceiver* messages_;
    std::mutex mutex_;
    std::vector<BiDirectionalConnection*> connections_;
};

// Starts listeners for the tests and remembers in port_ where their peers must connect.
class Listening : public NetTest {
protected:
    // Listens on a port the system chose a moment ago; tries again should someone take it.
    ListeningConnection* listen() {
        // One connection object serves all attempts: its port can be changed as long as it is not
        // listening.
        ListeningConnection* listening = device_->createListeningConnection();
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = freePort();
            listening->setLocalPort(port_);
            if (listening->startListening()) {
                return listening;
            }
        }
        // The failure is recorded but does not end the test; the caller then gets a listener that
        // is not listening.
        ADD_FAILURE() << "no port to listen on";
        return listening;
    }

    std::uint16_t port_ = 0;
};

TEST_F(Listening, ConnectionReceiversShareOneStartedConnectionPerPeer) {
    ListeningConnection* listening = listen();
    CountingConnectionReceiver first;
    CountingConnectionReceiver second;
    listening->registerBiDirectionalConnectionReceiver(&first);
    listening->registerBiDirectionalConnectionReceiver(&second);
    // Registering the same receiver again must not make it hear of a peer twice; the count of 1
    // below shows that.
    listening->registerBiDirectionalConnectionReceiver(&first);

    RawSocket peer = connectRaw(port_);
    ASSERT_TRUE(peer.valid());
    ASSERT_TRUE(first.waitFor(1));
    ASSERT_TRUE(second.waitFor(1));
    // A wrong second call would come late, so it is given time to arrive before the counts are
    // compared.
    std::this_thread::sleep_for(quietTime);
    EXPECT_EQ(first.arrivals, 1);
    EXPECT_EQ(second.arrivals, 1);
    const std::vector<BiDirectionalConnection*> mine = first.popAll();
    ASSERT_EQ(mine.size(), 1u);
    // Each receiver has a queue of its own, but both hold the same pointer: one peer makes one
    // connection, however many receivers hear of it.
    EXPECT_EQ(second.popAll(), mine);
    BiDirectionalConnection* accepted = mine[0];
    EXPECT_TRUE(eventually([&] { return accepted->isAlive(); }));

    CollectingReceiver messages;
    accepted->registerMessageReceiver(&messages);
    ASSERT_TRUE(peer.sendAll(framed("from the peer")));
    ASSERT_TRUE(messages.waitFor(1));
    const std::vector<Message> got = messages.messages();
    EXPECT_EQ(bodyOf(got[0]), "from the peer");
    EXPECT_EQ(got[0].getSenderAddress(), "127.0.0.1");
    // The sender's port is the one the peer's socket has at its own end, not the port listened on.
    EXPECT_EQ(got[0].getSenderPort(), peer.localPort());

    Message reply = messageOf("to the peer");
    ASSERT_TRUE(accepted->send(reply));
    // 15 bytes are the 4 of the length header and the 11 of "to the peer".
    EXPECT_EQ(peer.readUpTo(15), framed("to the peer"));
}

TEST_F(Listening, PeersWaitUntilTheFirstConnectionReceiverRegisters) {
    ListeningConnection* listening = listen();
    // The connect succeeds although the library has not accepted anything: the system completes
    // the handshake and keeps the peer in the listening socket's backlog.
    RawSocket peer = connectRaw(port_);
    ASSERT_TRUE(peer.valid());
    std::this_thread::sleep_for(quietTime);
    // No connection object may exist yet, and the log line of its creation would give it away.
    for (const std::string& message : log_.messages()) {
        EXPECT_EQ(message.find("created a bidirectional connection"), std::string::npos);
    }

    CountingConnectionReceiver receiver;
    // Registration is what lets the listener go on: the peer that connected earlier is now
    // accepted and delivered.
    listening->registerBiDirectionalConnectionReceiver(&receiver);
    ASSERT_TRUE(receiver.waitFor(1));
    EXPECT_EQ(receiver.popAll().size(), 1u);
}

TEST_F(Listening, PeersAreKeptWhenNoConnectionReceiverIsLeft) {
    ListeningConnection* listening = listen();
    CountingConnectionReceiver receiver;
    listening->registerBiDirectionalConnectionReceiver(&receiver);
    RawSocket first = connectRaw(port_);
    ASSERT_TRUE(receiver.waitFor(1));
    // From here on the listener runs without receivers, which differs from never having had one:
    // the next peer is accepted rather than left waiting.
    listening->unregisterBiDirectionalConnectionReceiver(&receiver);
    EXPECT_EQ(receiver.popAll().size(), 1u);

    RawSocket second = connectRaw(port_);
    ASSERT_TRUE(second.valid());
    const std::string unheard = listeningLog(
        listening, " received connection but no connection receivers are registered\n");
    // This line tells that the second peer has been handled. Without waiting for it, the empty
    // queue below would prove nothing.
    ASSERT_TRUE(eventually([&] { return log_.contains(unheard); }));
    EXPECT_EQ(receiver.popBiDirectionalConnection(), nullptr);
    EXPECT_EQ(receiver.arrivals, 1);

    // Still owned and ended by the device: the peer sees the close at deinitialize().
    std::this_thread::sleep_for(quietTime);
    EXPECT_EQ(second.readFor(0ms), "");
    device_->deinitialize();
    EXPECT_TRUE(second.seesClose());
}

TEST_F(Listening, StartingTwiceFailsAndKeepsListening) {
    ListeningConnection* listening = listen();
    EXPECT_TRUE(listening->isAlive());
    log_.clear();
    EXPECT_FALSE(listening->startListening());
    EXPECT_EQ(log_.messages(), std::vector<std::string>{"ListeningConnection: can't start "
                                                        "listening as connection is already "
                                                        "listening\n"});
    // While it listens, the port cannot be changed: the call has no effect and the old port is
    // still reported.
    listening->setLocalPort(1);
    EXPECT_EQ(listening->getLocalPort(), port_);

    // The refused second start must not have disturbed the first: peers still arrive on the same
    // port.
    CountingConnectionReceiver receiver;
    listening->registerBiDirectionalConnectionReceiver(&receiver);
    RawSocket peer = connectRaw(port_);
    EXPECT_TRUE(receiver.waitFor(1));
}

TEST_F(Listening, StopAndRestart) {
    ListeningConnection* listening = listen();
    CountingConnectionReceiver receiver;
    listening->registerBiDirectionalConnectionReceiver(&receiver);
    RawSocket first = connectRaw(port_);
    ASSERT_TRUE(receiver.waitFor(1));

    log_.clear();
    listening->stopListening();
    EXPECT_FALSE(listening->isAlive());
    // Compared without waiting, so stopListening() has to return only after the thread has ended
    // and both lines are written, in this order.
    EXPECT_EQ(log_.messages(),
              (std::vector<std::string>{"ListeningConnection: connection at " +
                                            std::to_string(addressAsInt(listening)) +
                                            " terminated listening thread\n",
                                        listeningLog(listening, " stopped listening\n")}));
    EXPECT_FALSE(connectRaw(port_).valid()) << "the listening socket is closed";

    // The port set before is kept, so no setLocalPort() is needed for the new start.
    ASSERT_TRUE(listening->startListening());
    EXPECT_TRUE(log_.contains(listeningLog(listening, " started listening\n")));
    RawSocket second = connectRaw(port_);
    ASSERT_TRUE(second.valid());
    // The count goes on from the first run: one peer before the stop and one after it make 2.
    EXPECT_TRUE(receiver.waitFor(2)) << "receivers stay registered";
}

// No receiver is registered at the first stop, so the listening thread is still waiting for one.
// The stop must end that wait too, and leave nothing behind that hinders the next start.
TEST_F(Listening, StopWhileWaitingForAReceiverThenStartAgain) {
    ListeningConnection* listening = listen();
    listening->stopListening();
    EXPECT_FALSE(listening->isAlive());
    ASSERT_TRUE(listening->startListening());
    CountingConnectionReceiver receiver;
    listening->registerBiDirectionalConnectionReceiver(&receiver);
    RawSocket peer = connectRaw(port_);
    EXPECT_TRUE(receiver.waitFor(1));
}

// getLocalPort() gives the port that was asked for, not the one the system chose, so it cannot
// tell where such a listener is reached.
TEST_F(Listening, PortZeroLetsTheSystemChooseAndStaysZero) {
    ListeningConnection* listening = device_->createListeningConnection();
    ASSERT_TRUE(listening->startListening());
    EXPECT_EQ(listening->getLocalPort(), 0);
}

// A failed bind leaves the second listener not alive and writes a single line, while the first one
// holds the port.
TEST_F(Listening, SecondListenerOnTheSamePortFailsToBind) {
    ListeningConnection* first = listen();
    ASSERT_TRUE(first->isAlive());
    ListeningConnection* second = device_->createListeningConnection();
    second->setLocalPort(port_);
    log_.clear();
    EXPECT_FALSE(second->startListening());
    EXPECT_FALSE(second->isAlive());
    EXPECT_EQ(log_.messages(),
              std::vector<std::string>{
                  "ListeningConnection: couldn't bind listening connection to port " +
                  std::to_string(port_) + "\n"});
}

TEST_F(Listening, DestroyingItLeavesItsAcceptedConnectionsAlive) {
    ListeningConnection* listening = listen();
    CollectingReceiver messages;
    AttachingConnectionReceiver attach(&messages);
    listening->registerBiDirectionalConnectionReceiver(&attach);
    RawSocket peer = connectRaw(port_);
    ASSERT_TRUE(eventually([&] { return attach.connections().size() == 1; }));

    const std::uint16_t port = port_;
    log_.clear();
    device_->destroyListeningConnection(listening);
    EXPECT_TRUE(log_.contains("listening connection listening on port " + std::to_string(port) +
                              " destroyed\n"));
    // The object is gone by now; its pointer serves only as the number in the log line.
    EXPECT_TRUE(log_.contains("NetDevice: destroyed listening connection at " +
                              std::to_string(addressAsInt(listening)) + "\n"));

    // This frame is sent after the listener is destroyed, so it can arrive only if the accepted
    // connection keeps receiving by itself.
    ASSERT_TRUE(peer.sendAll(framed("after")));
    ASSERT_TRUE(messages.waitFor(1));
    EXPECT_EQ(messages.bodies(), std::vector<std::string>{"after"});
    EXPECT_TRUE(attach.connections()[0]->isAlive());
}

TEST_F(Listening, LibraryPeersTalkBothWays) {
    ListeningConnection* listening = listen();
    CollectingReceiver server_side;
    AttachingConnectionReceiver attach(&server_side);
    listening->registerBiDirectionalConnectionReceiver(&attach);

    BiDirectionalConnection* client = device_->createBiDirectionalConnection();
    CollectingReceiver client_side;
    // Registered before connecting, so that the receiver is in place for the first message.
    client->registerMessageReceiver(&client_side);
    ASSERT_TRUE(client->connect("localhost", port_));
    // connect() can return before the listening thread has handed the other end on, so the
    // server's side has to be awaited.
    ASSERT_TRUE(eventually([&] { return attach.connections().size() == 1; }));
    BiDirectionalConnection* server = attach.connections()[0];

    // Both directions send without waiting for each other. The pongs differ in length and letter,
    // from 3000 times A to 3019 times T, so a lost, swapped or mixed one shows.
    for (int i = 0; i < 20; ++i) {
        Message ping = messageOf("ping " + std::to_string(i));
        ASSERT_TRUE(client->send(ping));
        Message pong = messageOf(std::string(3000 + i, static_cast<char>('A' + i)));
        ASSERT_TRUE(server->send(pong));
    }
    ASSERT_TRUE(server_side.waitFor(20));
    ASSERT_TRUE(client_side.waitFor(20));
    const std::vector<Message> at_server = server_side.messages();
    const std::vector<Message> at_client = client_side.messages();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(bodyOf(at_server[i]), "ping " + std::to_string(i));
        EXPECT_EQ(bodyOf(at_client[i]), std::string(3000 + i, static_cast<char>('A' + i)));
        EXPECT_EQ(at_client[i].getSenderPort(), port_);
    }
}

TEST_F(Listening, DeinitializeEndsEverythingInOrder) {
    ListeningConnection* listening = listen();
    CollectingReceiver server_side;
    AttachingConnectionReceiver attach(&server_side);
    listening->registerBiDirectionalConnectionReceiver(&attach);
    // Created before any peer arrives, so the device's list order does not depend on how soon
    // the listener accepts.
    BiDirectionalConnection* client = device_->createBiDirectionalConnection();
    RawSocket peer = connectRaw(port_);
    ASSERT_TRUE(client->connect("127.0.0.1", port_));
    // Two arrivals are due, the raw peer and the library's client, each with an accepted
    // connection of its own.
    ASSERT_TRUE(eventually([&] { return attach.connections().size() == 2; }));
    // The pointers are copied before the device ends, as the expected log lines are built from
    // them afterwards. They are not dereferenced again.
    const std::vector<BiDirectionalConnection*> accepted = attach.connections();

    log_.clear();
    device_->deinitialize();
    std::vector<std::string> destroyed;
    for (const std::string& message : log_.messages()) {
        // Only the lines about destroyed objects and the device's own are kept, so other messages
        // do not affect the comparison.
        if (message.rfind("NetDevice: ", 0) == 0 ||
            message.rfind("listening connection listening", 0) == 0) {
            destroyed.push_back(message);
        }
    }
    auto named = [](const char* kind, const void* object) {
        return std::string("NetDevice: destroyed ") + kind + " connection at " +
               std::to_string(addressAsInt(object)) + "\n";
    };
    // The listener goes first, writing its own line before the device's. The bidirectional
    // connections follow in the order they were created: the client, then the two accepted ones as
    // they arrived.
    EXPECT_EQ(destroyed, (std::vector<std::string>{
                             "listening connection listening on port " + std::to_string(port_) +
                                 " destroyed\n",
                             named("listening", listening), named("bidirectional", client),
                             named("bidirectional", accepted[0]),
                             named("bidirectional", accepted[1]), "NetDevice: deinitialized\n"}));
    EXPECT_TRUE(peer.seesClose());
    EXPECT_FALSE(connectRaw(port_).valid());
}

// Each round destroys all connections while the listener may still be accepting the peer that just
// came. The receiver's queue is left holding pointers to destroyed connections, so this test must
// not pop and use them.
TEST_F(Listening, DestroyingConnectionsWhilePeersArriveIsSafe) {
    ListeningConnection* listening = listen();
    CountingConnectionReceiver receiver;
    listening->registerBiDirectionalConnectionReceiver(&receiver);
    std::vector<RawSocket> peers;
    for (int i = 0; i < 20; ++i) {
        peers.push_back(connectRaw(port_));
        device_->destroyAllBiDirectionalConnections();
    }
    // The last peers may be accepted after the loop's final destroy call. Only when all 20 have
    // arrived does one more call reach every connection, and each peer can see its close.
    ASSERT_TRUE(receiver.waitFor(20));
    device_->destroyAllBiDirectionalConnections();
    for (RawSocket& peer : peers) {
        EXPECT_TRUE(peer.seesClose());
    }
}

// A server tells its peers apart by the connection itself: accepted and connected ones name
// the other end.
TEST_F(Listening, ConnectionsNameThePeerAtTheOtherEnd) {
    ListeningConnection* listening = listen();
    CountingConnectionReceiver receiver;
    listening->registerBiDirectionalConnectionReceiver(&receiver);
    RawSocket first = connectRaw(port_);
    RawSocket second = connectRaw(port_);
    ASSERT_TRUE(receiver.waitFor(2));
    const std::vector<BiDirectionalConnection*> accepted = receiver.popAll();
    ASSERT_EQ(accepted.size(), 2u);
    std::set<unsigned short> ports;
    for (BiDirectionalConnection* connection : accepted) {
        EXPECT_EQ(connection->getRemoteAddress(), "127.0.0.1");
        ports.insert(connection->getRemotePort());
    }
    // Compared as sets, so the order in which the two peers were accepted does not matter.
    EXPECT_EQ(ports, (std::set<unsigned short>{first.localPort(), second.localPort()}));

    BiDirectionalConnection* client = device_->createBiDirectionalConnection();
    // Before it connects, a connection has no peer to name: the address is empty and the port 0.
    EXPECT_EQ(client->getRemoteAddress(), "");
    EXPECT_EQ(client->getRemotePort(), 0);
    ASSERT_TRUE(client->connect("localhost", port_));
    // The name given was "localhost"; what comes back is the numeric address it was resolved to.
    EXPECT_EQ(client->getRemoteAddress(), "127.0.0.1");
    EXPECT_EQ(client->getRemotePort(), port_);
    device_->destroyListeningConnection(listening);  // before the receiver goes
}

TEST(BiDirectionalConnectionReceiver, QueuesInOrderAndIgnoresNull) {
    CountingConnectionReceiver receiver;
    // These made-up addresses are only queued and compared, never dereferenced. That works with
    // the counting receiver, whereas the attaching one would call into them.
    auto* one = reinterpret_cast<BiDirectionalConnection*>(0x1000);
    auto* two = reinterpret_cast<BiDirectionalConnection*>(0x2000);
    // Null is neither counted nor queued; the pops below yield exactly the two real entries.
    receiver.pushBiDirectionalConnection(nullptr);
    EXPECT_EQ(receiver.arrivals, 0);
    receiver.pushBiDirectionalConnection(one);
    receiver.pushBiDirectionalConnection(two);
    EXPECT_EQ(receiver.arrivals, 2);
    EXPECT_EQ(receiver.popAll(), (std::vector<BiDirectionalConnection*>{one, two}));
    // An empty queue answers null, which is what ends the loop in popAll().
    EXPECT_EQ(receiver.popBiDirectionalConnection(), nullptr);
}

}  // namespace
}  // namespace Mivo
