/*
 * Opens plain TCP sockets on the loopback interface so that tests can act as the other end of a
 * library connection and see its exact bytes. RawSocket owns one descriptor and does the
 * transfers; RawListener and connectRaw hand out such sockets, with an invalid one standing for
 * failure. The timed reads fix a deadline first, then alternate poll and recv until it passes.
 * CollectingReceiver is the library-side counterpart: its hook counts arrivals under a mutex while
 * the messages stay queued until the test pops them. NetTest joins the two sides and checks its
 * listener's port before it initialises the device.
 */
#include "netpeers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <utility>

#include "foundation/address.h"

namespace Mivo::Testing {

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

bool readable(int fd, std::chrono::milliseconds limit) {
    pollfd entry{fd, POLLIN, 0};
    // A hangup or an error also makes poll return above zero, so a closed peer ends the wait and
    // the recv that follows reports it.
    return poll(&entry, 1, static_cast<int>(limit.count())) > 0;
}

}  // namespace

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // One last look, since the condition may have come true during the final sleep. Once
            // it holds it is not called again, so a condition that pops a queue takes no extra
            // item.
            return condition();
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::string header(std::uint32_t length) {
    const char bytes[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                           static_cast<char>(length >> 8), static_cast<char>(length)};
    // The explicit length keeps zero bytes: 5000 is 0x1388 and gives 00 00 13 88, which would be
    // an empty string if read as C text.
    return std::string(bytes, 4);
}

std::string framed(const std::string& body) {
    return header(static_cast<std::uint32_t>(body.size())) + body;
}

std::string connectionLog(const void* connection, const std::string& rest) {
    return "BiDirectionalConnection: connection at " + std::to_string(addressAsInt(connection)) +
           rest;
}

std::string listeningLog(const void* connection, const std::string& rest) {
    return "ListeningConnection: listening connection at " +
           std::to_string(addressAsInt(connection)) + rest;
}

RawSocket::RawSocket(int fd) : fd_(fd) {}

RawSocket::~RawSocket() {
    close();
}

// The source is left at -1, so just one object ever closes the descriptor.
RawSocket::RawSocket(RawSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RawSocket& RawSocket::operator=(RawSocket&& other) noexcept {
    // Without this check a self-move would close the descriptor and end up holding -1.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void RawSocket::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes a second close, or the destructor after an explicit one, do nothing; the system
        // may have given the number to another socket by then.
        fd_ = -1;
    }
}

std::uint16_t RawSocket::localPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // For a socket bound to port 0 this reports the port the system picked. If the call fails, the
    // zeroed address yields 0.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

std::uint16_t RawSocket::remotePort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

bool RawSocket::sendAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A send may take just part of the bytes, so the loop resumes at done. MSG_NOSIGNAL turns
        // a write to a closed peer into an error return instead of a SIGPIPE that would end the
        // test process.
        const ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

std::string RawSocket::readUpTo(std::size_t count, std::chrono::milliseconds limit) {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (bytes.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A negative timeout would make poll wait without end, so a passed deadline has to be
        // caught before the call.
        if (left.count() <= 0 || !readable(fd_, left)) {
            break;
        }
        char piece[65536];
        // Capped at what is still wanted, so that bytes beyond count stay in the socket for the
        // next read.
        const ssize_t got = ::recv(fd_, piece, std::min(sizeof piece, count - bytes.size()), 0);
        if (got <= 0) {
            break;
        }
        bytes.append(piece, static_cast<std::size_t>(got));
    }
    return bytes;
}

std::string RawSocket::readFor(std::chrono::milliseconds time) {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + time;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readable(fd_, left)) {
            return bytes;
        }
        char piece[4096];
        const ssize_t got = ::recv(fd_, piece, sizeof piece, 0);
        if (got <= 0) {
            // A close or an error ends the watch early, with whatever came before it.
            return bytes;
        }
        bytes.append(piece, static_cast<std::size_t>(got));
    }
}

bool RawSocket::seesClose(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readable(fd_, left)) {
            return false;
        }
        char piece[4096];
        const ssize_t got = ::recv(fd_, piece, sizeof piece, 0);
        // Zero is an orderly close and an error such as a reset counts too, while an interrupted
        // or empty read goes round again.
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            return true;
        }
    }
}

RawListener::RawListener() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    const sockaddr_in address = loopback(0);
    if (bind(socket_.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        listen(socket_.fd(), 16) == 0) {
        // Set once both bind and listen have succeeded; otherwise port_ stays 0, which
        // NetTest::SetUp checks.
        port_ = socket_.localPort();
    }
}

RawSocket RawListener::accept(std::chrono::milliseconds limit) {
    if (!readable(socket_.fd(), limit)) {
        return RawSocket();
    }
    return RawSocket(::accept(socket_.fd(), nullptr, nullptr));
}

RawSocket connectRaw(std::uint16_t port) {
    RawSocket peer(::socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in address = loopback(port);
    if (connect(peer.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The failed socket is closed by peer's destructor on the way out.
        return RawSocket();
    }
    return peer;
}

std::uint16_t freePort() {
    RawSocket probe(::socket(AF_INET, SOCK_STREAM, 0));
    const int on = 1;
    setsockopt(probe.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = loopback(0);
    if (bind(probe.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return 0;
    }
    // The port is read before probe's destructor closes the socket and releases it.
    return probe.localPort();
}

void CollectingReceiver::receivedMessage() {
    // The hook runs on a library thread while the test thread polls arrivals().
    std::lock_guard<std::mutex> guard(mutex_);
    ++arrivals_;
}

int CollectingReceiver::arrivals() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // A running total: popping messages does not lower it.
    return arrivals_;
}

bool CollectingReceiver::waitFor(int count, std::chrono::milliseconds limit) const {
    return eventually([&] { return arrivals() >= count; }, limit);
}

std::vector<std::string> CollectingReceiver::bodies() {
    std::vector<std::string> all;
    for (const Message& message : messages()) {
        all.push_back(bodyOf(message));
    }
    return all;
}

std::vector<Message> CollectingReceiver::messages() {
    std::vector<Message> all;
    while (Message* message = popMessage()) {
        all.push_back(*message);
        // popMessage hands over ownership, so each message is copied out and then freed; null
        // marks the empty queue.
        delete message;
    }
    return all;
}

std::string bodyOf(const Message& message) {
    // A std::string must not be built from a null pointer, so a message without a buffer becomes
    // an empty body.
    if (message.getBufferPointer() == nullptr) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(message.getBufferPointer()),
                       message.getMessageSize());
}

Message messageOf(const std::string& body) {
    Message message;
    message.insert(body.data(), static_cast<unsigned int>(body.size()));
    return message;
}

}  // namespace Mivo::Testing

namespace Mivo::Testing {

void NetTest::SetUp() {
    ASSERT_NE(listener_.port(), 0);
    device_->initialize();
}

void NetTest::TearDown() {
    device_->deinitialize();
}

BiDirectionalConnection* NetTest::connectToRawPeer(RawSocket& peer) {
    BiDirectionalConnection* connection = device_->createBiDirectionalConnection();
    EXPECT_TRUE(connection->connect("127.0.0.1", listener_.port()));
    // The connect above can finish before this accept because the system queues the connection in
    // the listener's backlog, so one thread can do both in turn. Assigning to peer closes any
    // socket it held.
    peer = listener_.accept();
    EXPECT_TRUE(peer.valid());
    return connection;
}

}  // namespace Mivo::Testing
