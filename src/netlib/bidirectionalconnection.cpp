#include <ravoved/netlib/bidirectionalconnection.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include <ravoved/netlib/netdevice.h>

#include "foundation/logline.h"
#include "netlib/socketlayer.h"

namespace Mivo {

namespace {

// Every message of a connection begins with this, then the connection's address.
constexpr const char* connectionAt = "BiDirectionalConnection: connection at ";

}  // namespace

// What the receiving loop knows about the message it is reading.
struct BiDirectionalConnection::Incoming {
    Message message;
    unsigned char header[headerSize] = {};
    std::uint32_t header_received = 0;
    bool expecting_body = false;
    std::uint32_t length = 0;
    std::uint32_t received = 0;
    std::unique_ptr<unsigned char[]> staging;  ///< taken when the first bytes come
    std::vector<Message*> copies;              ///< one per receiver but the last, per delivery
};

BiDirectionalConnection::BiDirectionalConnection()
    : socket_(SocketLayer::noSocket), wake_(SocketLayer::createWake()) {}

BiDirectionalConnection::~BiDirectionalConnection() {
    disconnect();
    SocketLayer::closeWake(wake_);
}

void BiDirectionalConnection::adoptSocket(int socket) {
    std::lock_guard<Mutex> closing(closing_mutex_);
    std::lock_guard<Mutex> sending(socket_mutex_);
    socket_ = socket;
}

bool BiDirectionalConnection::connect(String address, unsigned short port) {
    if (alive_) {
        logLine(connectionAt, this,
                " can't connect to new address as old connection is still established\n");
        return false;
    }
    closeSocket();
    if (!openSocket()) {
        return false;
    }
    NetDevice::getInstance()->resolveAddress(address, remote_address_);
    remote_port_ = port;
    if (!SocketLayer::connectTo(socket_, remote_address_, remote_port_)) {
        logLine(connectionAt, this, " couldn't connect to ", remote_address_, " at port ",
                static_cast<int>(remote_port_), "\n");
        closeSocket();
        return false;
    }
    prepareConnected();
    alive_ = true;
    if (!start()) {
        alive_ = false;
        closeSocket();
        return false;
    }
    logLine(connectionAt, this, " connected to ", remote_address_, " at port ",
            static_cast<int>(remote_port_), "\n");
    return true;
}

bool BiDirectionalConnection::openSocket() {
    const int created = SocketLayer::createStreamSocket();
    if (created == SocketLayer::noSocket) {
        logLine(connectionAt, this, " couldn't acquire bidirectional socket\n");
        return false;
    }
    adoptSocket(created);
    if (!SocketLayer::setAddressReuse(socket_)) {
        logLine(connectionAt, this, " couldn't reuse port of bidirectional connection\n");
        closeSocket();
        return false;
    }
    if (!SocketLayer::setLingering(socket_)) {
        logLine(connectionAt, this, " couldn't set lingering for socket\n");
        closeSocket();
        return false;
    }
    if (!SocketLayer::bindToPort(socket_, local_port_)) {
        logLine(connectionAt, this, " couldn't bind to port ", static_cast<int>(local_port_), "\n");
        closeSocket();
        return false;
    }
    return true;
}

// Small messages leave at once.
void BiDirectionalConnection::prepareConnected() {
    SocketLayer::setNoDelay(socket_);
}

void BiDirectionalConnection::setSocket(int socket) {
    if (alive_) {
        return;
    }
    adoptSocket(socket);
    if (!SocketLayer::setLingering(socket_)) {
        logLine(connectionAt, this, " couldn't set lingering for socket\n");
        closeSocket();
        return;
    }
    prepareConnected();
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
    if (std::find(message_receivers_.begin(), message_receivers_.end(), receiver) !=
        message_receivers_.end()) {
        return;
    }
    message_receivers_.push_back(receiver);
    if (message_receivers_.size() == 1) {
        SocketLayer::signalWake(wake_);  // the receiving thread may be waiting for the first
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
    logLine(connectionAt, this,
            written == Written::headerFailed ? " couldn't send header of message\n"
                                             : " couldn't send content of message\n");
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
    const auto* header_bytes = reinterpret_cast<const unsigned char*>(&header);
    const unsigned char* body = message.getBufferPointer();
    // Header and body go together, in as few calls as the socket takes. A peer that stops
    // reading fails the send once nothing has moved for a while, instead of holding it forever.
    std::uint64_t done = 0;
    while (done < std::uint64_t{headerSize} + size) {
        const std::uint32_t header_done =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(done, headerSize));
        const std::uint32_t body_done = static_cast<std::uint32_t>(done - header_done);
        const long sent =
            SocketLayer::sendTwo(socket_, header_bytes + header_done, headerSize - header_done,
                                 body + body_done, size - body_done);
        if (sent == SocketLayer::wouldBlock &&
            SocketLayer::waitForRoom(socket_, SocketLayer::sendStallMilliseconds)) {
            continue;
        }
        if (sent <= 0) {
            return done < headerSize ? Written::headerFailed : Written::bodyFailed;
        }
        done += static_cast<std::uint64_t>(sent);
    }
    return Written::all;
}

int BiDirectionalConnection::run() {
    alive_ = true;
    receive();
    if (close_on_end_.exchange(false)) {
        // Lingers here for unsent bytes, beside the other connections that end at the same time.
        closeSocket();
    }
    logLine(connectionAt, this, " terminated receiving thread\n");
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
        const SocketLayer::Readiness ready =
            SocketLayer::waitReadable(socket_, wake_, quietWaitMilliseconds);
        if (ready.failed) {
            logLine(connectionAt, this, " couldn't poll receiving socket\n");
            closeSocket();
            return;
        }
        if (ready.woken) {
            SocketLayer::clearWake(wake_);
        }
        if (ready.socket && !receiveBurst(incoming)) {
            return;
        }
    }
}

bool BiDirectionalConnection::requestEnd() {
    close_on_end_ = true;  // before the request, so the thread cannot end without seeing it
    int expected = running;
    if (!state_.compare_exchange_strong(expected, stopRequested)) {
        close_on_end_ = false;
        return false;
    }
    SocketLayer::signalWake(wake_);
    return true;
}

bool BiDirectionalConnection::waitForReceiver() {
    for (;;) {
        if (state_ != running) {
            return false;
        }
        {
            std::lock_guard<Mutex> guard(message_receivers_mutex_);
            if (!message_receivers_.empty()) {
                return true;
            }
        }
        // A registration or a stop signals the wake descriptor; it stays signalled until
        // cleared, so one that came since the look above is not missed.
        SocketLayer::waitForWake(wake_, quietWaitMilliseconds);
        SocketLayer::clearWake(wake_);
    }
}

// Reads for as long as bytes are ready, but a bounded number of times, so that a peer that
// never pauses cannot keep a stop request waiting.
bool BiDirectionalConnection::receiveBurst(Incoming& incoming) {
    for (unsigned int read = 0; read < burstReads && state_ == running; ++read) {
        const bool long_body =
            incoming.expecting_body && incoming.length - incoming.received >= stagingSize;
        const Taken taken = long_body ? readIntoBody(incoming) : readStaged(incoming);
        if (taken != Taken::more) {
            return taken == Taken::drained;
        }
    }
    return true;
}

BiDirectionalConnection::Taken BiDirectionalConnection::readStaged(Incoming& incoming) {
    if (!incoming.staging) {
        incoming.staging = std::make_unique_for_overwrite<unsigned char[]>(stagingSize);
    }
    const long got = SocketLayer::receiveReady(socket_, incoming.staging.get(), stagingSize);
    if (got == SocketLayer::wouldBlock) {
        return Taken::drained;
    }
    if (got <= 0) {
        endOnReceiveFailure(incoming, got);
        return Taken::ended;
    }
    if (!consume(incoming, incoming.staging.get(), static_cast<std::uint32_t>(got))) {
        return Taken::ended;
    }
    return static_cast<std::uint32_t>(got) < stagingSize ? Taken::drained : Taken::more;
}

// A long body is read straight into its own buffer, without the detour through the staging.
BiDirectionalConnection::Taken BiDirectionalConnection::readIntoBody(Incoming& incoming) {
    Message& message = incoming.message;
    if (!growBody(incoming, incoming.received + 1)) {
        endOnInvalidLength(incoming);
        return Taken::ended;
    }
    const std::uint32_t room = message.getBufferSize() - incoming.received;
    const long got =
        SocketLayer::receiveReady(socket_, message.getBufferPointer() + incoming.received, room);
    if (got == SocketLayer::wouldBlock) {
        return Taken::drained;
    }
    if (got <= 0) {
        endOnReceiveFailure(incoming, got);
        return Taken::ended;
    }
    incoming.received += static_cast<std::uint32_t>(got);
    message.setMessageSize(incoming.received);
    if (incoming.received == incoming.length && !completeBody(incoming)) {
        return Taken::ended;
    }
    return static_cast<std::uint32_t>(got) < room ? Taken::drained : Taken::more;
}

// Cuts the bytes read into headers and bodies; TCP keeps no message boundaries, so a header
// or a body may end in the next read.
bool BiDirectionalConnection::consume(Incoming& incoming, const unsigned char* bytes,
                                      std::uint32_t count) {
    while (count > 0) {
        std::uint32_t take;
        if (!incoming.expecting_body) {
            take = std::min(count, headerSize - incoming.header_received);
            std::memcpy(incoming.header + incoming.header_received, bytes, take);
            incoming.header_received += take;
            if (incoming.header_received == headerSize && !startBody(incoming)) {
                return false;
            }
        } else {
            take = std::min(count, incoming.length - incoming.received);
            if (!growBody(incoming, incoming.received + take)) {
                endOnInvalidLength(incoming);
                return false;
            }
            std::memcpy(incoming.message.getBufferPointer() + incoming.received, bytes, take);
            incoming.received += take;
            incoming.message.setMessageSize(incoming.received);
            if (incoming.received == incoming.length && !completeBody(incoming)) {
                return false;
            }
        }
        bytes += take;
        count -= take;
    }
    return true;
}

bool BiDirectionalConnection::startBody(Incoming& incoming) {
    incoming.header_received = 0;
    std::uint32_t wire_length;
    std::memcpy(&wire_length, incoming.header, headerSize);
    const auto length = static_cast<std::int32_t>(SocketLayer::fromNetworkOrder(wire_length));
    // A length that cannot be allocated is as unusable as a negative one. The body's memory
    // is taken as its bytes arrive, so a peer that only announces costs nothing.
    if (length <= 0 || (static_cast<std::uint32_t>(length) > firstBodyPiece &&
                        !Message::couldHold(static_cast<std::uint32_t>(length)))) {
        endOnInvalidLength(incoming);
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

bool BiDirectionalConnection::growBody(Incoming& incoming, std::uint32_t needed) {
    if (incoming.message.getBufferSize() >= needed) {
        return true;
    }
    // Room for what the socket holds already, so that a body that came whole grows in one
    // step; otherwise doubling keeps the copies of a long body to about its size. The last
    // step stops at the announced length, so a delivered message's capacity is its length.
    const std::uint64_t ready = std::uint64_t{needed} + SocketLayer::bytesReady(socket_);
    const std::uint64_t wanted =
        std::max<std::uint64_t>({ready, 2 * std::uint64_t{incoming.received}, firstBodyPiece});
    return incoming.message.tryGrowTo(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, incoming.length)));
}

bool BiDirectionalConnection::completeBody(Incoming& incoming) {
    incoming.expecting_body = false;
    incoming.length = 0;
    incoming.received = 0;
    if (deliver(incoming)) {
        return true;
    }
    // A receiver's copy that cannot be allocated is as unusable as the length itself.
    endOnInvalidLength(incoming);
    return false;
}

// Every receiver but the last gets a copy, made before anyone is told; the last one takes the
// message itself. False, with nothing delivered, where a copy cannot be allocated.
bool BiDirectionalConnection::deliver(Incoming& incoming) {
    std::lock_guard<Mutex> guard(message_receivers_mutex_);
    if (message_receivers_.empty()) {
        return true;
    }
    std::vector<Message*>& copies = incoming.copies;
    copies.clear();
    for (std::size_t index = 1; index < message_receivers_.size(); ++index) {
        copies.push_back(Message::tryCopyOf(incoming.message));
    }
    copies.push_back(Message::tryTakeOver(incoming.message));
    if (std::find(copies.begin(), copies.end(), nullptr) != copies.end()) {
        for (Message* copy : copies) {
            delete copy;
        }
        return false;
    }
    for (std::size_t index = 0; index < copies.size(); ++index) {
        message_receivers_[index]->queueMessage(copies[index]);
    }
    return true;
}

void BiDirectionalConnection::endOnReceiveFailure(Incoming& incoming, long result) {
    if (incoming.expecting_body) {
        logLine(connectionAt, this, " couldn't receive a message due to unkown error\n");
    } else if (result == 0) {
        logLine(connectionAt, this, " was remotely closed\n");
    } else {
        logLine(connectionAt, this, " couldn't receive a message due to unkown error\n");
    }
    incoming.message.setBufferSize(0);
    closeSocket();
}

void BiDirectionalConnection::endOnInvalidLength(Incoming& incoming) {
    logLine(connectionAt, this, " received message with invalid length\n");
    incoming.message.setBufferSize(0);
    closeSocket();
}

void BiDirectionalConnection::disconnect() {
    const bool requested = requestEnd();
    // Also waits for a body that is ending on its own, so nothing runs on a destroyed object.
    join();
    if (requested) {
        state_ = stopped;
    }
    close_on_end_ = false;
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
