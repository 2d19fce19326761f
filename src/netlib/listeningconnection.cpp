#include <ravoved/netlib/listeningconnection.h>

#include <algorithm>
#include <mutex>
#include <string>

#include <ravoved/netlib/netdevice.h>

#include "foundation/logline.h"
#include "netlib/socketlayer.h"
#include "netlib/threadend.h"

namespace Mivo {

namespace {

// Most messages of a listening connection begin with this, then the connection's address.
constexpr const char* listeningAt = "ListeningConnection: listening connection at ";

}  // namespace

ListeningConnection::ListeningConnection()
    : socket_(SocketLayer::noSocket), end_(std::make_unique<ThreadEnd>(*this, state_)) {}

ListeningConnection::~ListeningConnection() {
    endListening();
    closeSocket();
    logLine("listening connection listening on port ", static_cast<int>(local_port_),
            " destroyed\n");
}

void ListeningConnection::setLocalPort(unsigned short port) {
    if (!alive_) {
        local_port_ = port;
    }
}

unsigned short ListeningConnection::getLocalPort() {
    return local_port_;
}

void ListeningConnection::registerBiDirectionalConnectionReceiver(
    BiDirectionalConnectionReceiver* receiver) {
    std::lock_guard<Mutex> guard(connection_receivers_mutex_);
    if (std::find(connection_receivers_.begin(), connection_receivers_.end(), receiver) !=
        connection_receivers_.end()) {
        return;
    }
    connection_receivers_.push_back(receiver);
    if (connection_receivers_.size() == 1) {
        end_->signal();  // the listening thread may be waiting for the first
    }
}

void ListeningConnection::unregisterBiDirectionalConnectionReceiver(
    BiDirectionalConnectionReceiver* receiver) {
    std::lock_guard<Mutex> guard(connection_receivers_mutex_);
    std::erase(connection_receivers_, receiver);
}

bool ListeningConnection::startListening() {
    if (alive_) {
        logLine("ListeningConnection: can't start listening as connection is already listening\n");
        return false;
    }
    closeSocket();
    if (!openSocket()) {
        return false;
    }
    alive_ = true;
    if (!start()) {
        alive_ = false;
        closeSocket();
        return false;
    }
    logLine(listeningAt, this, " started listening\n");
    return true;
}

bool ListeningConnection::openSocket() {
    socket_ = SocketLayer::createStreamSocket();
    if (socket_ == SocketLayer::noSocket) {
        logLine("ListeningConnection: couldn't acquire listening socket\n");
        return false;
    }
    if (!SocketLayer::setAddressReuse(socket_)) {
        logLine("ListeningConnection: couldn't reuse port of listening connection\n");
        closeSocket();
        return false;
    }
    if (!SocketLayer::bindToPort(socket_, local_port_)) {
        logLine("ListeningConnection: couldn't bind listening connection to port ",
                static_cast<int>(local_port_), "\n");
        closeSocket();
        return false;
    }
    if (!SocketLayer::listenForPeers(socket_)) {
        logLine("ListeningConnection: couldn't make socket listening\n");
        closeSocket();
        return false;
    }
    return true;
}

void ListeningConnection::stopListening() {
    endListening();
    alive_ = false;
    logLine(listeningAt, this, " stopped listening\n");
}

void ListeningConnection::endListening() {
    end_->finish(end_->request());
}

int ListeningConnection::run() {
    listening();
    logLine("ListeningConnection: connection at ", this, " terminated listening thread\n");
    state_ = stopRequested;
    alive_ = false;
    return 0;
}

void ListeningConnection::listening() {
    // Peers wait in the backlog until someone is there to take them.
    if (!waitForReceiver()) {
        return;
    }
    while (state_ == running) {
        const SocketLayer::Readiness ready =
            SocketLayer::waitReadable(socket_, end_->wake(), end_->waitMilliseconds());
        if (ready.failed) {
            logLine(listeningAt, this, " couldn't poll socket\n");
            closeSocket();
            return;
        }
        if (ready.woken) {
            end_->clear();
        }
        if (ready.socket && !acceptPending()) {
            return;
        }
    }
    closeSocket();
}

bool ListeningConnection::waitForReceiver() {
    for (;;) {
        if (state_ != running) {
            return false;
        }
        {
            std::lock_guard<Mutex> guard(connection_receivers_mutex_);
            if (!connection_receivers_.empty()) {
                return true;
            }
        }
        // A registration or a stop signals the wake descriptor; it stays signalled until
        // cleared, so one that came since the look above is not missed.
        end_->waitForSignal();
        end_->clear();
    }
}

// Takes every pending peer, a bounded number per wake so that a stop is heard in a flood. A
// failure that is the peer's or a passing shortage is logged and listening goes on.
bool ListeningConnection::acceptPending() {
    for (unsigned int peer = 0; peer < burstAccepts && state_ == running; ++peer) {
        int accepted = SocketLayer::noSocket;
        std::string address;
        std::uint16_t port = 0;
        switch (SocketLayer::acceptPeer(socket_, accepted, address, port)) {
        case SocketLayer::Accepted::peer:
            announce(NetDevice::getInstance()->createAcceptedConnection(accepted, address, port));
            break;
        case SocketLayer::Accepted::nonePending:
            return true;
        case SocketLayer::Accepted::peerAborted:
            logLine(listeningAt, this, " couldn't accept incoming connection\n");
            break;
        case SocketLayer::Accepted::shortOfResources:
            logLine(listeningAt, this, " couldn't accept incoming connection\n");
            // The peer stays pending: trying again at once would only spin.
            SocketLayer::waitForWake(end_->wake(), shortageRetryMilliseconds);
            return true;
        case SocketLayer::Accepted::failed:
            logLine(listeningAt, this, " couldn't accept incoming connection\n");
            closeSocket();
            return false;
        }
    }
    return true;
}

// Queued only while the device still has the connection: one destroyed since its creation is
// as if queued and forgotten at once. The hooks run after, outside the device's lock.
void ListeningConnection::announce(BiDirectionalConnection* connection) {
    {
        std::lock_guard<Mutex> guard(connection_receivers_mutex_);
        if (!connection_receivers_.empty()) {
            NetDevice::getInstance()->queueAccepted(connection, connection_receivers_);
            for (BiDirectionalConnectionReceiver* receiver : connection_receivers_) {
                receiver->receivedConnection();
            }
            return;
        }
    }
    // Outside the lock: the log's sink is the game's code.
    logLine(listeningAt, this, " received connection but no connection receivers are registered\n");
}

bool ListeningConnection::isAlive() {
    return alive_;
}

void ListeningConnection::closeSocket() {
    if (socket_ == SocketLayer::noSocket) {
        return;
    }
    SocketLayer::closeSocket(socket_);
    socket_ = SocketLayer::noSocket;
}

}  // namespace Mivo
