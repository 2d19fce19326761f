#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <ravoved/netlib/message.h>
#include <ravoved/netlib/messagereceiver.h>

// Raw-socket peers over 127.0.0.1 for the networking tests, and small waiting helpers. Every
// wait is bounded in time.
namespace Mivo::Testing {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds patience = 10s;     ///< longest wait for something expected
constexpr std::chrono::milliseconds quietTime = 300ms;  ///< how long "nothing happens" is watched

/// Polls the condition until it holds or the time runs out; the condition's last value.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = patience);

/// The 4-byte big-endian header for a body length.
std::string header(std::uint32_t length);
/// A whole message as it travels: header and body.
std::string framed(const std::string& body);
/// The text of a log message of a connection: its prefix, then the rest.
std::string connectionLog(const void* connection, const std::string& rest);
/// The text of a log message of a listening connection: its prefix, then the rest.
std::string listeningLog(const void* connection, const std::string& rest);

/// A TCP socket held by the test.
class RawSocket {
public:
    explicit RawSocket(int fd = -1);
    ~RawSocket();
    RawSocket(RawSocket&& other) noexcept;
    RawSocket& operator=(RawSocket&& other) noexcept;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();
    std::uint16_t localPort() const;
    std::uint16_t remotePort() const;

    bool sendAll(const std::string& bytes);
    /// Reads until count bytes arrived, the peer closed, or the limit passed.
    std::string readUpTo(std::size_t count, std::chrono::milliseconds limit = patience);
    /// Bytes that arrive within the time given (none expected, usually).
    std::string readFor(std::chrono::milliseconds time);
    /// True once the peer has closed or reset the connection, within the limit; data before
    /// the close is discarded.
    bool seesClose(std::chrono::milliseconds limit = patience);

private:
    int fd_;
};

/// A listening socket on 127.0.0.1 with a port the system chose.
class RawListener {
public:
    RawListener();
    std::uint16_t port() const { return port_; }
    RawSocket accept(std::chrono::milliseconds limit = patience);

private:
    RawSocket socket_;
    std::uint16_t port_ = 0;
};

/// A connection to 127.0.0.1 at the port; invalid if refused.
RawSocket connectRaw(std::uint16_t port);
/// A port that is free right now: bound to port 0 on 127.0.0.1, read back, released.
std::uint16_t freePort();

/// A message receiver that counts arrivals, for waiting on them.
class CollectingReceiver : public MessageReceiver {
public:
    void receivedMessage() override;
    int arrivals() const;
    /// Waits for at least count arrivals; true if they came.
    bool waitFor(int count, std::chrono::milliseconds limit = patience) const;
    /// Pops everything queued, as bodies.
    std::vector<std::string> bodies();
    /// Pops everything queued.
    std::vector<Message> messages();

private:
    mutable std::mutex mutex_;
    int arrivals_ = 0;
};

std::string bodyOf(const Message& message);
Message messageOf(const std::string& body);

}  // namespace Mivo::Testing

#include <gtest/gtest.h>

#include <ravoved/netlib/bidirectionalconnection.h>
#include <ravoved/netlib/netdevice.h>

#include "logcapture.h"

namespace Mivo::Testing {

/// An initialised network device with the log captured; everything is ended afterwards.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// A library connection to a raw listener, and the raw peer it was accepted as.
    BiDirectionalConnection* connectToRawPeer(RawSocket& peer);

    NetDevice* device_ = NetDevice::getInstance();
    RawListener listener_;
    LogCapture log_;
};

}  // namespace Mivo::Testing
