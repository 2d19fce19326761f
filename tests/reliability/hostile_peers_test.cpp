// Peers that misbehave over loopback while one good peer's messages must keep arriving whole
// and in order; at the end every descriptor and thread of the connections is gone again.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/netlib/bidirectionalconnection.h>
#include <ravoved/netlib/listeningconnection.h>

#include "logcapture.h"
#include "traffic.h"

using namespace std::chrono_literals;
using namespace Mivo;
using namespace Mivo::Testing;

namespace {

constexpr std::size_t largestGoodMessage = 16 * 1024;
constexpr std::uint32_t goodStream = 99999;  ///< no hostile peer takes this number
constexpr auto generous = 60s;               ///< a bound for what should take a few seconds

// Closing with lingering off and zero time resets the connection instead of ending it.
void resetOnClose(int fd) {
    linger off{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
}

// The accepted connections other than the good peer's.
std::vector<Acceptor::Accepted> hostileOnes(const Acceptor& acceptor) {
    std::vector<Acceptor::Accepted> hostile;
    for (const Acceptor::Accepted& accepted : acceptor.accepted()) {
        if (accepted.inbox->stream() != goodStream) {
            hostile.push_back(accepted);
        }
    }
    return hostile;
}

void expectGoodStreamComplete(const Acceptor& acceptor, long count) {
    const OrderedInbox* good = nullptr;
    eventually(
        [&] {
            for (const Acceptor::Accepted& accepted : acceptor.accepted()) {
                if (accepted.inbox->stream() == goodStream) {
                    good = accepted.inbox;
                }
            }
            return good != nullptr;
        },
        generous);
    ASSERT_NE(good, nullptr) << "the good peer's connection never introduced itself";
    EXPECT_TRUE(good->waitFor(count, generous));
    EXPECT_EQ(good->faults(), 0) << good->firstFault();
    EXPECT_EQ(good->checked(), count);
}

class HostilePeers : public ReliableNetTest {};

// 200 peers each send part of a message (nothing, part of the header, or part of the body) and
// vanish, by closing or by a reset, from eight threads at once.
TEST_F(HostilePeers, PeersVanishingInsideAMessageLoseNothingOfTheOthers) {
    constexpr int peers = 200;
    constexpr int peerThreads = 8;
    constexpr std::uint32_t goodMessages = 400;
    Acceptor acceptor(largestGoodMessage);
    const std::uint16_t port = listenWith(acceptor);
    GoodPeer good(port, goodStream, goodMessages, largestGoodMessage, 2ms);

    std::vector<std::thread> threads;
    std::atomic<int> connected{0};
    for (int thread = 0; thread < peerThreads; ++thread) {
        threads.emplace_back([&, thread] {
            std::mt19937 random(static_cast<unsigned>(thread));
            for (int peer = thread; peer < peers; peer += peerThreads) {
                const Stream stream(1000 + static_cast<std::uint32_t>(peer), 64 * 1024);
                const std::string bytes = framed(stream.message(1));
                RawSocket socket = connectRaw(port);
                if (!socket.valid()) {
                    continue;
                }
                ++connected;
                const std::size_t cut = random() % bytes.size();  // never the whole message
                socket.sendAll(bytes.substr(0, cut));
                if (random() % 2 == 0) {
                    resetOnClose(socket.fd());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 5));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(connected, peers);
    // A peer that resets while the backlog is full is gone before the listening connection
    // could take it: the kernel never hands it over. So not every hostile peer is accepted.
    EXPECT_TRUE(good.finish(generous));
    expectGoodStreamComplete(acceptor, goodMessages);
    for (const Acceptor::Accepted& accepted : hostileOnes(acceptor)) {
        EXPECT_TRUE(eventually([&] { return !accepted.connection->isAlive(); }, generous));
        EXPECT_EQ(accepted.inbox->checked() + accepted.inbox->faults(), 0);
    }
    std::printf("vanishing peers: %d connected, %zu accepted, %u messages of the good peer\n",
                connected.load(), hostileOnes(acceptor).size(), goodMessages);
    good.close();
    expectResourcesReturned();
}

// Announcing 2 GiB is one byte beyond the largest length and loses the connection at once; one
// byte less is a valid length that the peer then never sends.
TEST_F(HostilePeers, PeersAnnouncingTwoGibibytesAndSendingNothingStopNoOne) {
    constexpr int peersOfEach = 10;
    constexpr std::uint32_t goodMessages = 300;
    LogCapture log;
    Acceptor acceptor(largestGoodMessage);
    const std::uint16_t port = listenWith(acceptor);
    const std::size_t residentAtStart = residentBytes();
    GoodPeer good(port, goodStream, goodMessages, largestGoodMessage, 2ms);

    std::vector<RawSocket> invalid, waiting;
    for (int peer = 0; peer < peersOfEach; ++peer) {
        invalid.push_back(connectRaw(port));
        ASSERT_TRUE(invalid.back().sendAll(header(0x80000000u)));
        waiting.push_back(connectRaw(port));
        ASSERT_TRUE(waiting.back().sendAll(header(0x7FFFFFFFu) + "a little"));
    }
    for (RawSocket& peer : invalid) {
        EXPECT_TRUE(peer.seesClose(generous));
    }
    EXPECT_TRUE(good.finish(generous));
    expectGoodStreamComplete(acceptor, goodMessages);
    ASSERT_TRUE(acceptor.waitForCount(2 * peersOfEach + 1, generous));

    // The waiting ones hold their connections open, not gigabytes of memory: an announcement
    // is no reason to touch what it asks for. Where the system refuses to reserve the body,
    // the connection ends as for an invalid length instead.
    EXPECT_LT(residentBytes(), residentAtStart + (512u << 20));
    int invalidLogged = 0;
    for (const Acceptor::Accepted& accepted : hostileOnes(acceptor)) {
        if (log.contains(
                connectionLog(accepted.connection, " received message with invalid length\n"))) {
            ++invalidLogged;
        } else {
            EXPECT_TRUE(accepted.connection->isAlive());
        }
        EXPECT_EQ(accepted.inbox->checked() + accepted.inbox->faults(), 0);
    }
    EXPECT_GE(invalidLogged, peersOfEach);
    // Disconnecting a connection that waits for a body ends it within a pass or so.
    const auto started = std::chrono::steady_clock::now();
    for (const Acceptor::Accepted& accepted : hostileOnes(acceptor)) {
        device_->destroyBiDirectionalConnection(accepted.connection);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    for (RawSocket& peer : waiting) {
        EXPECT_TRUE(peer.seesClose(generous));
    }
    invalid.clear();
    waiting.clear();
    good.close();
    expectResourcesReturned();
}

// Twenty announcements of the largest length, and not a byte of their bodies: the memory for a
// body is taken as its bytes come, so the process stays as large as it was.
TEST_F(HostilePeers, AnnouncementsCostNoMemoryUntilTheirBytesCome) {
    constexpr int peers = 20;
    constexpr std::size_t margin = 64u << 20;
    Acceptor acceptor(largestGoodMessage);
    const std::uint16_t port = listenWith(acceptor);
    // One connection of each kind first, so that their threads' own stacks and buffers are in
    // the figure at the start.
    RawSocket warmUp = connectRaw(port);
    ASSERT_TRUE(warmUp.sendAll(framed(Stream(1, 1).introduction())));
    ASSERT_TRUE(acceptor.waitForCount(1, generous));
    const std::size_t residentAtStart = residentBytes();

    std::vector<RawSocket> announcing;
    for (int peer = 0; peer < peers; ++peer) {
        announcing.push_back(connectRaw(port));
        ASSERT_TRUE(announcing.back().sendAll(header(0x7FFFFFFFu)));
    }
    ASSERT_TRUE(acceptor.waitForCount(peers + 1, generous));
    std::this_thread::sleep_for(quietTime);  // time to read the headers and act on them
    EXPECT_LT(residentBytes(), residentAtStart + margin)
        << residentBytes() << " bytes resident, " << residentAtStart << " at the start";
    for (const Acceptor::Accepted& accepted : acceptor.accepted()) {
        EXPECT_TRUE(accepted.connection->isAlive());
    }
    announcing.clear();
    warmUp.close();
    expectResourcesReturned();
}

// Slow peers hold a connection each for nine seconds; meanwhile the good peer is not held up,
// and in the end their messages arrive complete too.
TEST_F(HostilePeers, PeersSendingOneBytePerSecondHoldUpOnlyThemselves) {
    constexpr int slowPeers = 4;  // each sends one message: header and 4 bytes, in 8 seconds
    constexpr std::uint32_t goodMessages = 200;
    Acceptor acceptor(largestGoodMessage);
    const std::uint16_t port = listenWith(acceptor);
    std::vector<RawSocket> slow;
    std::vector<std::string> bytes;
    for (int peer = 0; peer < slowPeers; ++peer) {
        slow.push_back(connectRaw(port));
        ASSERT_TRUE(slow.back().valid());
        bytes.push_back(framed(Stream(100 + static_cast<std::uint32_t>(peer), 1).introduction()));
    }
    std::thread goodTraffic([&] {
        GoodPeer good(port, goodStream, goodMessages, largestGoodMessage, 1ms);
        EXPECT_TRUE(good.finish(generous));
    });
    const std::size_t length = bytes[0].size();
    auto sendByte = [&](std::size_t at) {
        for (int peer = 0; peer < slowPeers; ++peer) {
            const auto index = static_cast<std::size_t>(peer);
            ASSERT_TRUE(slow[index].sendAll(bytes[index].substr(at, 1)));
        }
    };
    for (std::size_t at = 0; at + 1 < length; ++at) {
        sendByte(at);
        std::this_thread::sleep_for(1s);
    }
    // Everything of the good peer is in while each slow message still lacks its last byte.
    goodTraffic.join();
    expectGoodStreamComplete(acceptor, goodMessages);
    const std::vector<Acceptor::Accepted> slowOnes = hostileOnes(acceptor);
    ASSERT_EQ(slowOnes.size(), static_cast<std::size_t>(slowPeers));
    for (const Acceptor::Accepted& accepted : slowOnes) {
        EXPECT_EQ(accepted.inbox->stream(), -1);
    }
    sendByte(length - 1);
    std::set<long> introduced;
    for (const Acceptor::Accepted& accepted : slowOnes) {
        EXPECT_TRUE(eventually([&] { return accepted.inbox->stream() >= 0; }, generous));
        EXPECT_EQ(accepted.inbox->faults(), 0) << accepted.inbox->firstFault();
        introduced.insert(accepted.inbox->stream());
    }
    EXPECT_EQ(introduced, (std::set<long>{100, 101, 102, 103}));
    slow.clear();
    expectResourcesReturned();
}

// The library sends 100 MiB to a peer that reads the first mebibyte and then stops: the send
// blocks without hurting other connections, and once the peer reads again all of it arrives.
TEST_F(HostilePeers, APeerThatStopsReadingHoldsUpOnlyItsOwnSend) {
    constexpr std::size_t body = 100u << 20;
    constexpr std::size_t readFirst = 1u << 20;
    constexpr std::uint32_t goodMessages = 200;
    Acceptor acceptor(largestGoodMessage);
    const std::uint16_t port = listenWith(acceptor);
    auto listener = std::make_unique<RawListener>();
    BiDirectionalConnection* connection = device_->createBiDirectionalConnection();
    ASSERT_TRUE(connection->connect("127.0.0.1", listener->port()));
    RawSocket peer = listener->accept();
    listener.reset();
    ASSERT_TRUE(peer.valid());

    Message large;
    large.setBufferSize(static_cast<unsigned int>(body));
    for (std::size_t at = 0; at < body; ++at) {
        large.getBufferPointer()[at] = static_cast<unsigned char>(at * 7 + (at >> 20));
    }
    large.setMessageSize(static_cast<unsigned int>(body));
    std::atomic<bool> sent{false};
    std::atomic<bool> sendResult{false};
    std::thread sender([&] {
        sendResult = connection->send(large);
        sent = true;
    });
    const std::string first = peer.readUpTo(4 + readFirst);
    ASSERT_EQ(first.size(), 4 + readFirst);
    {
        GoodPeer good(port, goodStream, goodMessages, largestGoodMessage, 1ms);
        EXPECT_TRUE(good.finish(generous));
        expectGoodStreamComplete(acceptor, goodMessages);
    }
    EXPECT_FALSE(sent);  // still waiting for the peer to read
    std::string rest = peer.readUpTo(body - readFirst, generous);
    sender.join();
    EXPECT_TRUE(sendResult);
    ASSERT_EQ(rest.size(), body - readFirst);
    EXPECT_EQ(first.substr(0, 4), header(static_cast<std::uint32_t>(body)));
    const std::string whole = first.substr(4) + rest;
    std::size_t wrong = 0;
    for (std::size_t at = 0; at < body; ++at) {
        wrong += static_cast<unsigned char>(whole[at]) !=
                 static_cast<unsigned char>(at * 7 + (at >> 20));
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(connection->isAlive());
    peer.close();
    expectResourcesReturned();
}

// A peer that never reads again: disconnecting from the game's thread ends the blocked send,
// which then reports the failure, and so does a send to a peer that has gone. The failed send
// gives up what is still queued, so neither close waits out the linger time for it.
TEST_F(HostilePeers, ABlockedSendEndsWhenTheGameDisconnectsOrThePeerGoes) {
    constexpr std::size_t body = 100u << 20;
    for (bool peerGoes : {false, true}) {
        SCOPED_TRACE(peerGoes ? "the peer goes" : "the game disconnects");
        auto listener = std::make_unique<RawListener>();
        BiDirectionalConnection* connection = device_->createBiDirectionalConnection();
        ASSERT_TRUE(connection->connect("127.0.0.1", listener->port()));
        RawSocket peer = listener->accept();
        listener.reset();
        ASSERT_TRUE(peer.valid());
        Message large;
        large.setBufferSize(static_cast<unsigned int>(body));
        std::memset(large.getBufferPointer(), 0x5a, body);
        large.setMessageSize(static_cast<unsigned int>(body));
        std::atomic<bool> sent{false};
        std::atomic<bool> sendResult{true};
        std::thread sender([&] {
            sendResult = connection->send(large);
            sent = true;
        });
        std::this_thread::sleep_for(500ms);
        EXPECT_FALSE(sent);
        const auto ending = std::chrono::steady_clock::now();
        if (peerGoes) {
            resetOnClose(peer.fd());
            peer.close();
        } else {
            connection->disconnect();
        }
        EXPECT_TRUE(eventually([&] { return sent.load(); }, generous));
        EXPECT_LT(std::chrono::steady_clock::now() - ending, 10s) << "no linger for the queue";
        sender.join();
        EXPECT_FALSE(sendResult);
        EXPECT_FALSE(connection->isAlive());
        device_->destroyBiDirectionalConnection(connection);
    }
    expectResourcesReturned();
}

// 1000 peers arrive as fast as the listening connection takes them, sixteen connecting at any
// moment, and each sends one message and leaves: every one is accepted,
// its message arrives, and its connection ends.
TEST_F(HostilePeers, ABurstOfAThousandPeersIsAcceptedWhole) {
    constexpr int peers = 1000;
    constexpr int connectingAtOnce = 16;
    ASSERT_TRUE(allowOpenFiles(3 * peers + 200)) << "the system allows too few open files";
    Acceptor acceptor(largestGoodMessage);
    const std::uint16_t port = listenWith(acceptor);
    GoodPeer good(port, goodStream, 300, largestGoodMessage, 1ms);
    std::atomic<int> next{0};
    std::atomic<int> delivered{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < connectingAtOnce; ++thread) {
        threads.emplace_back([&] {
            for (int peer = next++; peer < peers; peer = next++) {
                // A full backlog drops new peers for a second: no more than it holds may wait.
                while (static_cast<int>(acceptor.count()) + connectingAtOnce <= peer) {
                    std::this_thread::sleep_for(100us);
                }
                RawSocket socket = connectRaw(port);
                if (socket.valid() &&
                    socket.sendAll(
                        framed(Stream(static_cast<std::uint32_t>(peer), 1).introduction()))) {
                    ++delivered;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(delivered, peers);
    EXPECT_TRUE(good.finish(generous));
    ASSERT_TRUE(acceptor.waitForCount(peers + 1, generous)) << acceptor.count() << " accepted";
    expectGoodStreamComplete(acceptor, 300);
    std::set<long> introduced;
    for (const Acceptor::Accepted& accepted : hostileOnes(acceptor)) {
        EXPECT_TRUE(eventually([&] { return !accepted.connection->isAlive(); }, generous));
        EXPECT_EQ(accepted.inbox->faults(), 0) << accepted.inbox->firstFault();
        introduced.insert(accepted.inbox->stream());
    }
    EXPECT_EQ(introduced.size(), static_cast<std::size_t>(peers));
    EXPECT_EQ(*introduced.begin(), 0);
    EXPECT_EQ(*introduced.rbegin(), peers - 1);
    std::printf("burst: %zu peers accepted, each message delivered\n", introduced.size());
    good.close();
    expectResourcesReturned();
}

}  // namespace
