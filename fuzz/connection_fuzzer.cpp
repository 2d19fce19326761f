// Fuzzed bytes from a peer, through a socket pair, into the receiving loop of a bidirectional
// connection. The messages it delivers must be exactly the complete, validly framed messages at
// the start of the bytes, in order; and the connection must end once the peer has closed.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <ravoved/netlib/bidirectionalconnection.h>
#include <ravoved/netlib/messagereceiver.h>
#include <ravoved/netlib/netdevice.h>

#include "fuzzinput.h"

namespace {

using Mivo::Fuzzing::require;

constexpr int endMilliseconds = 10000;  ///< longer than this to end the connection is a hang

// What a correct receiver makes of the bytes: header by header, until one is invalid or the
// bytes run out.
std::vector<std::string> framedMessages(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> messages;
    std::size_t at = 0;
    while (size - at >= 4) {
        const std::uint32_t length = std::uint32_t{data[at]} << 24 |
                                     std::uint32_t{data[at + 1]} << 16 |
                                     std::uint32_t{data[at + 2]} << 8 | data[at + 3];
        if (length == 0 || length > 0x7FFFFFFFu || size - at - 4 < length) {
            break;
        }
        messages.emplace_back(reinterpret_cast<const char*>(data + at + 4), length);
        at += 4 + length;
    }
    return messages;
}

void sendAll(int socket, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return;  // the connection ended on an invalid header and closed its end
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
}

// The library closes its end when its loop ends: the peer then reads the end of the stream.
bool peerSeesClose(int socket) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(endMilliseconds);
    char byte;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{socket, POLLIN, 0};
        if (::poll(&entry, 1, 50) > 0) {
            return ::recv(socket, &byte, 1, 0) <= 0;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Mivo::NetDevice::getInstance()->initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int pair[2];
    require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0, "a socket pair");
    Mivo::NetDevice* device = Mivo::NetDevice::getInstance();
    Mivo::BiDirectionalConnection* connection = device->createBiDirectionalConnection();
    Mivo::MessageReceiver receiver;
    connection->setSocket(pair[0]);
    connection->setRemoteAddress("127.0.0.1");
    connection->setRemotePort(4711);
    connection->registerMessageReceiver(&receiver);
    require(connection->start(), "the receiving thread starts");
    sendAll(pair[1], data, size);
    ::shutdown(pair[1], SHUT_WR);
    require(peerSeesClose(pair[1]), "the connection ends after the peer closed");
    device->destroyBiDirectionalConnection(connection);
    ::close(pair[1]);

    for (const std::string& expected : framedMessages(data, size)) {
        Mivo::Message* message = receiver.popMessage();
        require(message != nullptr, "every complete message is delivered");
        require(message->getMessageSize() == expected.size() &&
                    std::memcmp(message->getBufferPointer(), expected.data(), expected.size()) == 0,
                "a delivered message has the body that was sent");
        require(message->getSenderAddress() == "127.0.0.1" && message->getSenderPort() == 4711,
                "a delivered message carries the connection's peer");
        delete message;
    }
    Mivo::Message* extra = receiver.popMessage();
    require(extra == nullptr, "nothing is delivered beyond the complete messages");
    return 0;
}
