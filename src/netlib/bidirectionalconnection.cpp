#include <ravoved/netlib/bidirectionalconnection.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include <ravoved/netlib/netdevice.h>

#include "foundation/logline.h"
#include "netlib/frameparser.h"
#include "netlib/sendergate.h"
#include "netlib/socketlayer.h"
#include "netlib/threadend.h"

namespace Mivo {

namespace {

// Every message of a connection begins with this, then the connection's address.
constexpr const char* connectionAt = "BiDirectionalConnection: connection at ";

// A rest of a body this long is waited for whole rather than piece by piece.
constexpr std::uint32_t longBodyRest = 64 * 1024;

}  // namespace

// The receiving thread's reading: the bytes of a burst go through the parser, and every message
// they complete goes to the receivers.
class BiDirectionalConnection::Receiving final : public FrameParser::Sink {
public:
    explicit Receiving(BiDirectionalConnection& connection)
        : connection_(connection), parser_(connection.remote_address_, connection.remote_port_) {}

    /// How a burst ended: the connection is over, the socket is drained, or the reads ran out.
    enum class Burst { ended, drained, more };

    Burst burst();
    void beforeWait();
    bool deliver(Message* message) override { return connection_.deliver(message, copies_); }

private:
    long read(const FrameParser::Room& room);
    Burst endOnReceiveFailure(long result);
    Burst endOnInvalidLength();

    BiDirectionalConnection& connection_;
    FrameParser parser_;
    std::unique_ptr<unsigned char[]> staging_;  ///< taken when the first bytes come
    std::vector<Message*> copies_;              ///< one per receiver but the last, per delivery
    std::uint32_t ready_bytes_ = 1;             ///< what the socket's wait waits for
};

// Reads until the socket has nothing more, but a bounded number of times, so that a peer that
// never pauses cannot keep a stop request waiting. A read that finds the socket empty is what
// sends the thread to its wait: a busy stream is read without a wait between reads. A long body
// is read straight into its own buffer; everything else through the staging, one copy from there
// into each message.
BiDirectionalConnection::Receiving::Burst BiDirectionalConnection::Receiving::burst() {
    if (connection_.socket_ == SocketLayer::noSocket) {
        return Burst::drained;  // the wait reports a connection without a socket
    }
    for (unsigned int reads = 0; reads < burstReads && connection_.state_ == running; ++reads) {
        const FrameParser::Room room = parser_.bodyRoom(stagingSize);
        if (room.failed) {
            return endOnInvalidLength();
        }
        const long got = read(room);
        if (got == SocketLayer::wouldBlock) {
            return Burst::drained;
        }
        if (got <= 0) {
            return endOnReceiveFailure(got);
        }
        const auto count = static_cast<std::uint32_t>(got);
        const bool taken = room.at != nullptr ? parser_.tookIntoBody(*this, count)
                                              : parser_.take(*this, staging_.get(), count);
        if (!taken) {
            return endOnInvalidLength();
        }
    }
    return Burst::more;
}

// While a long body comes, the wait returns once the rest of it is there (or as much as the
// system keeps), not for each piece that arrives.
void BiDirectionalConnection::Receiving::beforeWait() {
    const std::uint32_t missing = parser_.missingBody();
    const std::uint32_t wanted = missing >= longBodyRest ? missing : 1;
    if (wanted != ready_bytes_ && connection_.socket_ != SocketLayer::noSocket) {
        SocketLayer::setReadyBytes(connection_.socket_, wanted);
        ready_bytes_ = wanted;
    }
}

long BiDirectionalConnection::Receiving::read(const FrameParser::Room& room) {
    if (room.at != nullptr) {
        return SocketLayer::receiveReady(connection_.socket_, room.at, room.size);
    }
    if (!staging_) {
        staging_ = std::make_unique_for_overwrite<unsigned char[]>(stagingSize);
    }
    return SocketLayer::receiveReady(connection_.socket_, staging_.get(), stagingSize);
}

BiDirectionalConnection::Receiving::Burst
BiDirectionalConnection::Receiving::endOnReceiveFailure(long result) {
    if (parser_.expectingBody() || result != 0) {
        logLine(connectionAt, &connection_, " couldn't receive a message due to unkown error\n");
    } else {
        logLine(connectionAt, &connection_, " was remotely closed\n");
    }
    parser_.drop();
    connection_.closeSocket();
    return Burst::ended;
}

// Also for a body or a receiver's copy that cannot be allocated: as unusable as the length.
BiDirectionalConnection::Receiving::Burst BiDirectionalConnection::Receiving::endOnInvalidLength() {
    logLine(connectionAt, &connection_, " received message with invalid length\n");
    parser_.drop();
    connection_.closeSocket();
    return Burst::ended;
}

BiDirectionalConnection::BiDirectionalConnection()
    : socket_(SocketLayer::noSocket), end_(std::make_unique<ThreadEnd>(*this, state_)),
      senders_(std::make_unique<SenderGate>()) {}

BiDirectionalConnection::~BiDirectionalConnection() {
    disconnect();
    // A send that the close above woke may still be on its way out of this object.
    senders_->waitUntilEmpty();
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

std::string BiDirectionalConnection::getRemoteAddress() const {
    return remote_address_;
}

unsigned short BiDirectionalConnection::getRemotePort() const {
    return remote_port_;
}

void BiDirectionalConnection::registerMessageReceiver(MessageReceiver* receiver) {
    std::lock_guard<Mutex> guard(message_receivers_mutex_);
    if (std::find(message_receivers_.begin(), message_receivers_.end(), receiver) !=
        message_receivers_.end()) {
        return;
    }
    message_receivers_.push_back(receiver);
    if (message_receivers_.size() == 1) {
        end_->signal();  // the receiving thread may be waiting for the first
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
    const SenderGate::Inside inside(*senders_);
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
    constexpr std::uint32_t headerSize = FrameParser::headerSize;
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
            // What is still queued will never be read: the close need not wait for it.
            SocketLayer::stopLingering(socket_);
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

// Reads first and waits only once a read finds nothing; a stop is seen between reads, and the
// wake descriptor ends a wait.
void BiDirectionalConnection::receive() {
    if (!waitForReceiver()) {
        return;
    }
    Receiving receiving(*this);
    while (state_ == running) {
        const Receiving::Burst burst = receiving.burst();
        if (burst == Receiving::Burst::ended) {
            return;
        }
        if (burst == Receiving::Burst::more) {
            continue;
        }
        receiving.beforeWait();
        const SocketLayer::Readiness ready =
            SocketLayer::waitReadable(socket_, end_->wake(), end_->waitMilliseconds());
        if (ready.failed) {
            logLine(connectionAt, this, " couldn't poll receiving socket\n");
            closeSocket();
            return;
        }
        if (ready.woken) {
            end_->clear();
        }
    }
}

bool BiDirectionalConnection::requestEnd() {
    close_on_end_ = true;  // before the request, so the thread cannot end without seeing it
    if (!end_->request()) {
        close_on_end_ = false;
        return false;
    }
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
        end_->waitForSignal();
        end_->clear();
    }
}

// Every receiver but the last gets a copy, made before anyone is told; the last one takes the
// message itself. False, with nothing delivered, where a copy cannot be allocated.
bool BiDirectionalConnection::deliver(Message* message, std::vector<Message*>& copies) {
    std::unique_ptr<Message> owned(message);
    std::lock_guard<Mutex> guard(message_receivers_mutex_);
    if (message_receivers_.empty()) {
        return true;
    }
    copies.clear();
    for (std::size_t index = 1; index < message_receivers_.size(); ++index) {
        copies.push_back(Message::tryCopyOf(*message));
    }
    if (std::find(copies.begin(), copies.end(), nullptr) != copies.end()) {
        for (Message* copy : copies) {
            delete copy;
        }
        return false;
    }
    copies.push_back(owned.release());
    for (std::size_t index = 0; index < copies.size(); ++index) {
        message_receivers_[index]->queueMessage(copies[index]);
    }
    return true;
}

void BiDirectionalConnection::disconnect() {
    end_->finish(requestEnd());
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
