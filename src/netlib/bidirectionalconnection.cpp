#include <ravoved/netlib/bidirectionalconnection.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <ravoved/foundation/log.h>
#include <ravoved/netlib/netdevice.h>

#include "foundation/address.h"
#include "netlib/socketlayer.h"

namespace Mivo {

namespace {

// One chunk of a message, written with as many calls as the socket needs.
bool writeAll(int socket, const unsigned char* bytes, std::uint32_t count) {
    while (count > 0) {
        const long written = SocketLayer::sendSome(socket, bytes, count);
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<std::uint32_t>(written);
    }
    return true;
}

}  // namespace

// What the receiving loop knows about the message it is reading.
struct BiDirectionalConnection::Incoming {
    Message message;
    unsigned char header[headerSize] = {};
    std::uint32_t header_received = 0;
    bool expecting_body = false;
    std::uint32_t length = 0;
    std::uint32_t received = 0;
};

BiDirectionalConnection::BiDirectionalConnection() : socket_(SocketLayer::noSocket) {}

BiDirectionalConnection::~BiDirectionalConnection() {
    disconnect();
}

void BiDirectionalConnection::logStart() {
    Log::print("BiDirectionalConnection: connection at ");
    Log::print(addressAsInt(this));
}

void BiDirectionalConnection::logPeer(const char* event) {
    logStart();
    Log::print(event);
    Log::print(remote_address_.c_str());
    Log::print(" at port ");
    Log::print(static_cast<int>(remote_port_));
    Log::print("\n");
}

void BiDirectionalConnection::adoptSocket(int socket) {
    std::lock_guard<Mutex> closing(closing_mutex_);
    std::lock_guard<Mutex> sending(socket_mutex_);
    socket_ = socket;
}

bool BiDirectionalConnection::connect(String address, unsigned short port) {
    if (alive_) {
        logStart();
        Log::print(" can't connect to new address as old connection is still established\n");
        return false;
    }
    closeSocket();
    if (!openSocket()) {
        return false;
    }
    NetDevice::getInstance()->resolveAddress(address, remote_address_);
    remote_port_ = port;
    if (!SocketLayer::connectTo(socket_, remote_address_, remote_port_)) {
        logPeer(" couldn't connect to ");
        closeSocket();
        return false;
    }
    SocketLayer::setNoDelay(socket_);
    alive_ = true;
    if (!start()) {
        alive_ = false;
        closeSocket();
        return false;
    }
    logPeer(" connected to ");
    return true;
}

bool BiDirectionalConnection::openSocket() {
    const int created = SocketLayer::createStreamSocket();
    if (created == SocketLayer::noSocket) {
        logStart();
        Log::print(" couldn't acquire bidirectional socket\n");
        return false;
    }
    adoptSocket(created);
    if (!SocketLayer::setAddressReuse(socket_)) {
        logStart();
        Log::print(" couldn't reuse port of bidirectional connection\n");
        closeSocket();
        return false;
    }
    if (!SocketLayer::setLingering(socket_)) {
        logStart();
        Log::print(" couldn't set lingering for socket\n");
        closeSocket();
        return false;
    }
    if (!SocketLayer::bindToPort(socket_, local_port_)) {
        logStart();
        Log::print(" couldn't bind to port ");
        Log::print(static_cast<int>(local_port_));
        Log::print("\n");
        closeSocket();
        return false;
    }
    return true;
}

void BiDirectionalConnection::setSocket(int socket) {
    if (alive_) {
        return;
    }
    adoptSocket(socket);
    if (!SocketLayer::setLingering(socket_)) {
        logStart();
        Log::print(" couldn't set lingering for socket\n");
        closeSocket();
        return;
    }
    SocketLayer::setNoDelay(socket_);
}

void BiDirectionalConnection::setLocalPort(unsigned short port) {
    if (!alive_) {
        local_port_ = port;
    }
}

void BiDirectionalConnection::setRemoteAddress(const std::string& address) {
    if (!alive_) {
        remote_address_ = address;
    }
}

void BiDirectionalConnection::setRemotePort(unsigned short port) {
    if (!alive_) {
        remote_port_ = port;
    }
}

void BiDirectionalConnection::registerMessageReceiver(MessageReceiver* receiver) {
    std::lock_guard<Mutex> guard(message_receivers_mutex_);
    if (std::find(message_receivers_.begin(), message_receivers_.end(), receiver) ==
        message_receivers_.end()) {
        message_receivers_.push_back(receiver);
    }
}

void BiDirectionalConnection::unregisterMessageReceiver(MessageReceiver* receiver) {
    std::lock_guard<Mutex> guard(message_receivers_mutex_);
    std::erase(message_receivers_, receiver);
}

bool BiDirectionalConnection::send(Message& message) {
    if (message.getMessageSize() == 0) {
        return true;
    }
    const Written written = writeMessage(message);
    if (written == Written::all) {
        return true;
    }
    logStart();
    Log::print(written == Written::headerFailed ? " couldn't send header of message"
                                                : " couldn't send content of message");
    disconnect();
    return false;
}

BiDirectionalConnection::Written BiDirectionalConnection::writeMessage(const Message& message) {
    // The socket cannot be closed, nor its number reused, while this lock is held.
    std::lock_guard<Mutex> guard(socket_mutex_);
    if (socket_ == SocketLayer::noSocket) {
        return Written::headerFailed;
    }
    const std::uint32_t size = message.getMessageSize();
    const std::uint32_t header = SocketLayer::toNetworkOrder(size);
    if (!writeAll(socket_, reinterpret_cast<const unsigned char*>(&header), headerSize)) {
        return Written::headerFailed;
    }
    const unsigned char* body = message.getBufferPointer();
    for (std::uint32_t chunk = 0; chunk < size / chunkSize; ++chunk) {
        if (!writeAll(socket_, body + chunk * chunkSize, chunkSize)) {
            return Written::bodyFailed;
        }
    }
    const std::uint32_t rest = size % chunkSize;
    if (!writeAll(socket_, body + (size - rest), rest)) {
        return Written::bodyFailed;
    }
    return Written::all;
}

int BiDirectionalConnection::run() {
    alive_ = true;
    receive();
    logStart();
    Log::print(" terminated receiving thread\n");
    state_ = stopRequested;
    alive_ = false;
    return 0;
}

void BiDirectionalConnection::receive() {
    Incoming incoming;
    if (!waitForReceiver()) {
        return;
    }
    while (state_ == running) {
        const SocketLayer::Readiness readiness = SocketLayer::pollReadable(socket_);
        if (readiness == SocketLayer::Readiness::failed) {
            logStart();
            Log::print(" couldn't poll receiving socket");
            closeSocket();
            return;
        }
        if (readiness == SocketLayer::Readiness::ready) {
            const bool going_on =
                incoming.expecting_body ? receiveBody(incoming) : receiveHeader(incoming);
            if (!going_on) {
                return;
            }
        }
        Thread::sleep(passMilliseconds);
    }
}

bool BiDirectionalConnection::waitForReceiver() {
    for (;;) {
        bool none;
        {
            std::lock_guard<Mutex> guard(message_receivers_mutex_);
            none = message_receivers_.empty();
        }
        Thread::yield();
        if (state_ != running) {
            return false;
        }
        if (!none) {
            return true;
        }
    }
}

bool BiDirectionalConnection::receiveHeader(Incoming& incoming) {
    // TCP keeps no message boundaries: a header may come in pieces over several passes.
    const long got = SocketLayer::receiveSome(socket_, incoming.header + incoming.header_received,
                                              headerSize - incoming.header_received);
    if (got <= 0) {
        logStart();
        Log::print(got == 0 ? " was remotely closed\n"
                            : " couldn't receive a message due to unkown error\n");
        closeSocket();
        return false;
    }
    incoming.header_received += static_cast<std::uint32_t>(got);
    if (incoming.header_received < headerSize) {
        return true;
    }
    incoming.header_received = 0;
    std::uint32_t wire_length;
    std::memcpy(&wire_length, incoming.header, headerSize);
    const auto length = static_cast<std::int32_t>(SocketLayer::fromNetworkOrder(wire_length));
    // A length that cannot be allocated is as unusable as a negative one. The body's memory
    // is taken as its bytes arrive, so a peer that only announces costs nothing.
    if (length <= 0 || (static_cast<std::uint32_t>(length) > firstBodyPiece &&
                        !Message::couldHold(static_cast<std::uint32_t>(length)))) {
        logStart();
        Log::print(" received message with invalid length\n");
        closeSocket();
        return false;
    }
    incoming.message.setBufferSize(0);
    incoming.message.setSenderAddress(remote_address_);
    incoming.message.setSenderPort(remote_port_);
    incoming.expecting_body = true;
    incoming.length = static_cast<std::uint32_t>(length);
    incoming.received = 0;
    return true;
}

bool BiDirectionalConnection::receiveBody(Incoming& incoming) {
    Message& message = incoming.message;
    if (message.getBufferSize() == incoming.received && !growBody(incoming)) {
        logStart();
        Log::print(" received message with invalid length\n");
        message.setBufferSize(0);
        closeSocket();
        return false;
    }
    const long got =
        SocketLayer::receiveSome(socket_, message.getBufferPointer() + incoming.received,
                                 message.getBufferSize() - incoming.received);
    if (got <= 0) {
        logStart();
        Log::print(" couldn't receive a message due to unkown error\n");
        message.setBufferSize(0);
        closeSocket();
        return false;
    }
    incoming.received += static_cast<std::uint32_t>(got);
    message.setMessageSize(incoming.received);
    if (incoming.received == incoming.length) {
        deliver(message);
        incoming.expecting_body = false;
        incoming.length = 0;
        incoming.received = 0;
    }
    return true;
}

bool BiDirectionalConnection::growBody(Incoming& incoming) {
    // Doubling keeps the copies of a long body to about its size; the last step stops at the
    // announced length, so a delivered message's capacity is its length.
    const std::uint64_t doubled = 2 * std::uint64_t{incoming.received};
    const std::uint64_t wanted = std::max<std::uint64_t>(doubled, firstBodyPiece);
    return incoming.message.tryGrowTo(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, incoming.length)));
}

void BiDirectionalConnection::deliver(Message& message) {
    std::lock_guard<Mutex> guard(message_receivers_mutex_);
    for (MessageReceiver* receiver : message_receivers_) {
        receiver->pushMessage(message);
    }
}

void BiDirectionalConnection::disconnect() {
    // Also waits for a body that is ending on its own, so nothing runs on a destroyed object.
    stop();
    join();
    alive_ = false;
    closeSocket();
}

bool BiDirectionalConnection::isAlive() {
    return alive_;
}

void BiDirectionalConnection::closeSocket() {
    std::lock_guard<Mutex> closing(closing_mutex_);
    if (socket_ == SocketLayer::noSocket) {
        return;
    }
    // Ends a send blocked on this socket; the number stays ours until the close below.
    SocketLayer::shutdownBoth(socket_);
    std::lock_guard<Mutex> sending(socket_mutex_);
    SocketLayer::closeSocket(socket_);
    socket_ = SocketLayer::noSocket;
}

}  // namespace Mivo
