#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <ravoved/netlib/bidirectionalconnectionreceiver.h>
#include <ravoved/netlib/message.h>
#include <ravoved/netlib/messagereceiver.h>

#include "resources.h"

// Checked message streams and the process's resources, for the reliability suites.
namespace Mivo::Testing {

/// A stream of checkable messages: message 0 introduces the stream by its number (4 bytes);
/// message k (from 1) has a size and bytes that only the stream number and k decide.
class Stream {
public:
    Stream(std::uint32_t number, std::size_t largest) : number_(number), largest_(largest) {}

    Message introduction() const;                           ///< message 0
    Message message(std::uint32_t k) const;                 ///< message k
    std::size_t size(std::uint32_t k) const;                ///< its size: 1 to largest, log-uniform
    std::vector<std::uint8_t> body(std::uint32_t k) const;  ///< its bytes
    std::uint32_t number() const { return number_; }

private:
    std::uint32_t number_;
    std::size_t largest_;
};

/// The bytes of a message as they travel: 4-byte big-endian length, then the body.
std::string framed(const Message& message);

/// A receiver for one connection that checks, as they arrive, that its messages are one
/// Stream, complete and in order, and keeps none of them.
class OrderedInbox : public MessageReceiver {
public:
    explicit OrderedInbox(std::size_t largest) : largest_(largest) {}

    void receivedMessage() override;
    long stream() const { return stream_; }    ///< the stream introduced, -1 before
    long checked() const { return checked_; }  ///< messages after the introduction, all good
    long faults() const { return faults_; }    ///< messages that were not the next expected
    std::string firstFault() const;            ///< what the first fault was
    bool waitFor(long count, std::chrono::milliseconds limit) const;  ///< checked() reaches it

private:
    void check(const Message& message);
    void fault(const std::string& what);

    std::size_t largest_;
    std::atomic<long> stream_{-1};
    std::atomic<long> checked_{0};
    std::atomic<long> faults_{0};
    mutable std::mutex fault_mutex_;
    std::string first_fault_;
};

/// Takes every connection a listening connection accepts and registers an inbox of its own on
/// it, on the listening thread, so that the connection starts reading at once.
class Acceptor : public BiDirectionalConnectionReceiver {
public:
    explicit Acceptor(std::size_t largest) : largest_(largest) {}

    void receivedConnection() override;
    struct Accepted {
        BiDirectionalConnection* connection;
        OrderedInbox* inbox;
    };
    std::vector<Accepted> accepted() const;  ///< in the order accepted
    std::size_t count() const;
    bool waitForCount(std::size_t count, std::chrono::milliseconds limit) const;

private:
    std::size_t largest_;
    mutable std::mutex mutex_;
    std::vector<Accepted> accepted_;
    std::list<std::unique_ptr<OrderedInbox>> inboxes_;
};

}  // namespace Mivo::Testing

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <ravoved/netlib/netdevice.h>

#include "../net/netpeers.h"

namespace Mivo::Testing {

/// An initialised network device whose descriptors and threads are counted at the start.
class ReliableNetTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// A listening connection on a free port that hands its peers to the acceptor; the port.
    std::uint16_t listenWith(Acceptor& acceptor);
    /// Destroys every connection, then expects the descriptors and threads of the start.
    void expectResourcesReturned();

    NetDevice* device_ = NetDevice::getInstance();
    int descriptors_ = 0;
    int threads_ = 0;
};

/// A well-behaved raw peer: connects, then sends one Stream on a thread of its own, a message
/// every pause, so that its traffic runs while the hostile peers do their worst.
class GoodPeer {
public:
    GoodPeer(std::uint16_t port, std::uint32_t stream, std::uint32_t count, std::size_t largest,
             std::chrono::microseconds pause);
    ~GoodPeer();
    bool finish(std::chrono::milliseconds limit);  ///< true if every message went out in time
    void close();                                  ///< finishes sending, then hangs up
    std::uint16_t localPort() const { return socket_.localPort(); }

private:
    RawSocket socket_;
    std::atomic<bool> sent_{false};
    std::atomic<bool> failed_{false};
    std::thread sender_;
};

}  // namespace Mivo::Testing
