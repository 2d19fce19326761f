/*
 * Tests the two-way connection against raw sockets, so that the exact bytes, log messages and
 * closing of sockets can be checked from the other end. Most cases connect to the fixture's
 * listener, send frames from the raw peer and wait for a collecting receiver to get them. A frame
 * is a 4-byte header followed by the body, and a header announcing length 0 serves as bad input
 * that makes the connection close itself. The receiving thread starts reading only once a receiver
 * is registered, so several cases depend on whether one is there. The later cases check that sends
 * racing with a close do not reach another socket.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/netlib/bidirectionalconnection.h>
#include <ravoved/netlib/netdevice.h>

#include "netpeers.h"

namespace Mivo {
namespace {

using namespace Testing;

using Connection = NetTest;

TEST_F(Connection, ConnectsByAddressAndByName) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        // Removes the messages of the previous host, so the check below can only be met by this
        // connect.
        log_.clear();
        BiDirectionalConnection* connection = device_->createBiDirectionalConnection();
        ASSERT_TRUE(connection->connect(host, listener_.port()));
        EXPECT_TRUE(connection->isAlive());
        EXPECT_TRUE(
            log_.contains(connectionLog(connection, " connected to 127.0.0.1 at port " +
                                                        std::to_string(listener_.port()) + "\n")));
        RawSocket peer = listener_.accept();
        ASSERT_TRUE(peer.valid());
        Message hello = messageOf(host);
        ASSERT_TRUE(connection->send(hello));
        // The peer must get the 4 header bytes and then the body, with nothing missing or changed.
        EXPECT_EQ(peer.readUpTo(4 + hello.getMessageSize()), framed(host));
        device_->destroyBiDirectionalConnection(connection);
        EXPECT_TRUE(peer.seesClose());
    }
}

TEST_F(Connection, FailedConnectsAreLoggedAndLeaveItClosed) {
    // A port on which nothing is expected to listen, so the connect is refused.
    const std::uint16_t closed_port = freePort();
    struct Case {
        const char* host;
        std::vector<std::string> log;
    };
    const std::string port = std::to_string(closed_port);
    const Case cases[] = {
        {"127.0.0.1", {" couldn't connect to 127.0.0.1 at port " + port + "\n"}},
        {"a..b",
         {"NetDevice: couldn't resolve address a..b\n",
          " couldn't connect to  at port " + port + "\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        log_.clear();
        BiDirectionalConnection* connection = device_->createBiDirectionalConnection();
        EXPECT_FALSE(connection->connect(c.host, closed_port));
        EXPECT_FALSE(connection->isAlive());
        std::vector<std::string> logged = log_.messages();
        logged.erase(logged.begin());  // the device's "created" message
        std::vector<std::string> wanted;
        for (const std::string& rest : c.log) {
            // Messages from the device are compared as they are; the others first get the text
            // that identifies this connection.
            wanted.push_back(rest.rfind("NetDevice", 0) == 0 ? rest
                                                             : connectionLog(connection, rest));
        }
        EXPECT_EQ(logged, wanted);
        Message message = messageOf("nobody listens");
        log_.clear();
        EXPECT_FALSE(connection->send(message));
        // With no open socket the send already stops at the header, so exactly one message is
        // logged.
        EXPECT_EQ(log_.messages(), std::vector<std::string>{connectionLog(
                                       connection, " couldn't send header of message\n")});
    }
}

TEST_F(Connection, ConnectsFromTheLocalPortSetBeforehand) {
    const std::uint16_t local = freePort();
    BiDirectionalConnection* connection = device_->createBiDirectionalConnection();
    // Has to come before connect(), as a live connection ignores this setter.
    connection->setLocalPort(local);
    ASSERT_TRUE(connection->connect("127.0.0.1", listener_.port()));
    RawSocket peer = listener_.accept();
    ASSERT_TRUE(peer.valid());
    EXPECT_EQ(peer.remotePort(), local);
}

TEST_F(Connection, EveryReceiverGetsItsOwnCopyOnce) {
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    CollectingReceiver first;
    CollectingReceiver second;
    connection->registerMessageReceiver(&first);
    connection->registerMessageReceiver(&second);
    // Registering the same receiver again must not give it a second copy.
    connection->registerMessageReceiver(&first);
    // Both frames go out in one write, so the connection has to split them by their headers and
    // not by how the bytes arrive.
    ASSERT_TRUE(peer.sendAll(framed("one") + framed("two")));
    ASSERT_TRUE(first.waitFor(2));
    ASSERT_TRUE(second.waitFor(2));
    // An extra copy would arrive after the expected ones. Without this wait the counts could be
    // read too early to show it.
    std::this_thread::sleep_for(quietTime);
    EXPECT_EQ(first.arrivals(), 2);
    EXPECT_EQ(first.bodies(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(second.bodies(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(Connection, MessagesCompletedWithoutReceiversAreDropped) {
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    CollectingReceiver receiver;
    connection->registerMessageReceiver(&receiver);
    ASSERT_TRUE(peer.sendAll(framed("kept")));
    // Makes sure "kept" has been delivered before the receiver is taken away. It also means the
    // thread is past its wait for a first receiver and goes on reading without one.
    ASSERT_TRUE(receiver.waitFor(1));

    connection->unregisterMessageReceiver(&receiver);
    ASSERT_TRUE(peer.sendAll(framed("dropped")));
    // Gives the thread time to read and drop the message. If the receiver came back sooner, it
    // might still get it.
    std::this_thread::sleep_for(quietTime);
    connection->registerMessageReceiver(&receiver);
    ASSERT_TRUE(peer.sendAll(framed("kept too")));
    ASSERT_TRUE(receiver.waitFor(2));
    EXPECT_EQ(receiver.bodies(), (std::vector<std::string>{"kept", "kept too"}));
    EXPECT_TRUE(connection->isAlive());
}

TEST_F(Connection, PeerCloseIsLoggedThenTheThreadEnds) {
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    CollectingReceiver receiver;
    connection->registerMessageReceiver(&receiver);
    // Leaves only what the peer's close causes, so the exact comparison below also fixes the order
    // of the two messages.
    log_.clear();
    peer.close();
    ASSERT_TRUE(eventually([&] { return !connection->isAlive(); }));
    EXPECT_EQ(log_.messages(), (std::vector<std::string>{
                                   connectionLog(connection, " was remotely closed\n"),
                                   connectionLog(connection, " terminated receiving thread\n")}));
}

TEST_F(Connection, ReconnectsAfterTheEndWithItsReceivers) {
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    CollectingReceiver receiver;
    connection->registerMessageReceiver(&receiver);
    peer.close();
    ASSERT_TRUE(eventually([&] { return !connection->isAlive(); }));

    // The receiver is not registered again: registrations belong to the connection object and
    // outlast a single socket.
    ASSERT_TRUE(connection->connect("127.0.0.1", listener_.port()));
    RawSocket second = listener_.accept();
    ASSERT_TRUE(second.valid());
    ASSERT_TRUE(second.sendAll(framed("again")));
    ASSERT_TRUE(receiver.waitFor(1));
    EXPECT_EQ(receiver.bodies(), std::vector<std::string>{"again"});

    // The same object now has to connect again after its own disconnect, not only after a close by
    // the peer.
    connection->disconnect();
    EXPECT_TRUE(second.seesClose());
    ASSERT_TRUE(connection->connect("127.0.0.1", listener_.port()));
    RawSocket third = listener_.accept();
    Message message = messageOf("third time");
    ASSERT_TRUE(connection->send(message));
    // 4 header bytes and the 10 characters of the body.
    EXPECT_EQ(third.readUpTo(14), framed("third time"));
}

TEST_F(Connection, LiveConnectionIgnoresConnectAndTheSetters) {
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    CollectingReceiver receiver;
    connection->registerMessageReceiver(&receiver);
    log_.clear();

    // A second live listener, so the connect below could succeed if it were tried. Its failure
    // therefore comes from the connection being in use.
    RawListener other;
    EXPECT_FALSE(connection->connect("127.0.0.1", other.port()));
    EXPECT_EQ(
        log_.messages(),
        std::vector<std::string>{connectionLog(
            connection, " can't connect to new address as old connection is still established\n")});
    // An open, usable socket: had the connection taken it over, the messages below would no longer
    // pass between it and the peer.
    int spare[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, spare), 0);
    connection->setSocket(spare[0]);
    connection->setRemoteAddress("10.9.9.9");
    connection->setRemotePort(1);
    connection->setLocalPort(freePort());

    ASSERT_TRUE(peer.sendAll(framed("still here")));
    ASSERT_TRUE(receiver.waitFor(1));
    const std::vector<Message> messages = receiver.messages();
    EXPECT_EQ(bodyOf(messages[0]), "still here");
    EXPECT_EQ(messages[0].getSenderAddress(), "127.0.0.1");
    // The sender's address and port must still be those of the real peer, not the values handed to
    // the setters.
    EXPECT_EQ(messages[0].getSenderPort(), listener_.port());
    Message reply = messageOf("reply");
    ASSERT_TRUE(connection->send(reply));
    EXPECT_EQ(peer.readUpTo(9), framed("reply"));

    connection->disconnect();
    // fcntl returns -1 for a closed descriptor. An ignored socket still belongs to the caller, so
    // disconnect() must leave it open and the test closes it.
    EXPECT_NE(fcntl(spare[0], F_GETFD), -1) << "a socket given while alive must stay untouched";
    ::close(spare[0]);
    ::close(spare[1]);
}

TEST_F(Connection, DisconnectTwiceChangesNothingTheSecondTime) {
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    CollectingReceiver receiver;
    connection->registerMessageReceiver(&receiver);
    connection->disconnect();
    EXPECT_FALSE(connection->isAlive());
    EXPECT_TRUE(peer.seesClose());
    // Drops the messages of the first disconnect, so an empty log afterwards shows that the second
    // one did nothing.
    log_.clear();
    connection->disconnect();
    EXPECT_FALSE(connection->isAlive());
    EXPECT_TRUE(log_.messages().empty());
}

TEST_F(Connection, DisconnectWhileWaitingForAReceiverEndsTheThread) {
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    ASSERT_TRUE(peer.sendAll(framed("never read")));
    // No receiver was registered, so the thread is still waiting for one. disconnect() has to wake
    // it, and its last message must be in the log by the time the call returns.
    connection->disconnect();
    EXPECT_FALSE(connection->isAlive());
    EXPECT_TRUE(log_.contains(connectionLog(connection, " terminated receiving thread\n")));
    EXPECT_TRUE(peer.seesClose());
}

TEST_F(Connection, AdoptedHandleThatRefusesLingeringEndsAtTheFirstPoll) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    BiDirectionalConnection* connection = device_->createBiDirectionalConnection();
    log_.clear();
    connection->setSocket(pipe_ends[0]);  // not a socket: lingering cannot be set
    EXPECT_EQ(log_.messages(), std::vector<std::string>{connectionLog(
                                   connection, " couldn't set lingering for socket\n")});
    // The connection owns a handle from the moment it is given, even if it then refuses it. Only
    // the other end of the pipe is left for the test to close.
    EXPECT_EQ(fcntl(pipe_ends[0], F_GETFD), -1) << "the refused handle is closed";
    ::close(pipe_ends[1]);

    // Without a receiver the thread would wait for one and not get as far as the poll.
    CollectingReceiver receiver;
    connection->registerMessageReceiver(&receiver);
    // Starting still succeeds without a usable socket; the failure shows only inside the thread,
    // as the second and third messages.
    ASSERT_TRUE(connection->start());
    EXPECT_TRUE(eventually([&] { return log_.messages().size() == 3; }));
    EXPECT_FALSE(connection->isAlive());
    EXPECT_EQ(log_.messages()[1], connectionLog(connection, " couldn't poll receiving socket\n"));
    EXPECT_EQ(log_.messages()[2], connectionLog(connection, " terminated receiving thread\n"));
}

TEST_F(Connection, SendAfterThePeerLeftFailsWithoutSignal) {
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    peer.close();
    // No receiver: the receiving side never notices, so the sends themselves meet the closed
    // peer. Without MSG_NOSIGNAL the process would end here.
    Message message = messageOf(std::string(10000, 'z'));
    bool sent = true;
    // The first sends may succeed, because the kernel accepts data before it learns that the peer
    // is gone. The loop goes on until one fails, and the limit keeps it from running forever.
    for (int attempt = 0; attempt < 1000 && sent; ++attempt) {
        sent = connection->send(message);
    }
    EXPECT_FALSE(sent);
    EXPECT_FALSE(connection->isAlive());
    const std::string header_failed =
        connectionLog(connection, " couldn't send header of message\n");
    const std::string body_failed =
        connectionLog(connection, " couldn't send content of message\n");
    // Which part fails depends on when the news of the close arrives, so either message is
    // accepted.
    EXPECT_TRUE(log_.contains(header_failed) || log_.contains(body_failed));
}

TEST_F(Connection, SendNeverReachesASocketOpenedAfterTheClose) {
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    CollectingReceiver receiver;
    connection->registerMessageReceiver(&receiver);
    // The invalid length makes the receiving thread close the connection from its own side,
    // without a call to disconnect().
    ASSERT_TRUE(peer.sendAll(header(0)));
    ASSERT_TRUE(eventually([&] { return !connection->isAlive(); }));

    // The lowest free number is handed out next: most likely the one the connection had.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Message message = messageOf("stray");
    EXPECT_FALSE(connection->send(message));
    char byte;
    // With MSG_DONTWAIT, -1 here means that nothing is waiting to be read. Both ends are checked
    // because a byte written to one end would appear at the other.
    EXPECT_EQ(recv(pair[1], &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(recv(pair[0], &byte, 1, MSG_DONTWAIT), -1);
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST_F(Connection, ClosingOnBadInputEndsASendBlockedOnAPeerThatDoesNotRead) {
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    CollectingReceiver receiver;
    connection->registerMessageReceiver(&receiver);

    // Starts as true, so the false expected at the end can only come from the send itself.
    std::atomic<bool> result{true};
    std::thread sender([&] {
        // Far more than the socket buffers hold: the send blocks while the peer does not read.
        Message big = messageOf(std::string(64u << 20, 'b'));
        result = connection->send(big);
    });
    // Lets the sender fill the buffers and block before the bad header arrives. Otherwise the
    // close might come before the send and the case would test something else.
    std::this_thread::sleep_for(quietTime);
    ASSERT_TRUE(peer.sendAll(header(0)));
    const std::string invalid =
        connectionLog(connection, " received message with invalid length\n");
    EXPECT_TRUE(eventually([&] { return log_.contains(invalid); }));
    std::this_thread::sleep_for(quietTime);

    // Only now does the peer read. Had the close waited for the send, the whole message would
    // go through and the send would succeed; instead it was cut off when the socket closed.
    EXPECT_TRUE(peer.seesClose());
    // The result is written by the sender thread, so it is read only after that thread has ended.
    sender.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(connection->isAlive());
}

TEST_F(Connection, SendingWhileThePeerEndsTheConnectionStaysOnItsOwnSocket) {
    // Sends race with the receiving thread closing the socket, while other sockets are opened
    // all the time: none of them may ever receive a byte.
    for (int round = 0; round < 20; ++round) {
        RawSocket peer;
        BiDirectionalConnection* connection = connectToRawPeer(peer);
        CollectingReceiver receiver;
        connection->registerMessageReceiver(&receiver);
        std::atomic<bool> sending{true};
        std::atomic<int> strays{0};
        std::thread opener([&] {
            while (sending) {
                int pair[2];
                if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
                    continue;
                }
                // Gives the sending loop a chance to run while this pair is open, possibly under
                // the number the connection has just given up.
                std::this_thread::yield();
                char byte;
                if (recv(pair[0], &byte, 1, MSG_DONTWAIT) > 0 ||
                    recv(pair[1], &byte, 1, MSG_DONTWAIT) > 0) {
                    ++strays;
                }
                ::close(pair[0]);
                ::close(pair[1]);
            }
        });
        // Sent just before the loop starts, so the receiving thread closes the socket at an
        // unpredictable moment during the sends. Twenty rounds give the race several chances to
        // show.
        ASSERT_TRUE(peer.sendAll(header(0)));
        Message message = messageOf("x");
        // Ends at the first failed send, which is how the loop meets the close; the limit only
        // guards against a connection that stays open.
        for (int i = 0; i < 100000 && connection->send(message); ++i) {
        }
        sending = false;
        // The opener uses this round's flag and counter, so it must have finished before they are
        // read and go out of scope.
        opener.join();
        EXPECT_EQ(strays, 0);
        EXPECT_TRUE(eventually([&] { return !connection->isAlive(); }));
        device_->destroyBiDirectionalConnection(connection);
    }
}

}  // namespace
}  // namespace Mivo
