#include <ravoved/netlib/listeningconnection.h>

#include <algorithm>
#include <mutex>
#include <string>

#include <ravoved/foundation/log.h>
#include <ravoved/netlib/netdevice.h>

#include "foundation/address.h"
#include "netlib/socketlayer.h"

namespace Mivo {

ListeningConnection::ListeningConnection() : socket_(SocketLayer::noSocket) {}

ListeningConnection::~ListeningConnection() {
    // Also waits for a thread that is ending on its own, so nothing runs on a destroyed object.
    stop();
    join();
    closeSocket();
    Log::print("listening connection listening on port ");
    Log::print(static_cast<int>(local_port_));
    Log::print(" destroyed\n");
}

void ListeningConnection::logStart() {
    Log::print("ListeningConnection: listening connection at ");
    Log::print(addressAsInt(this));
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
    if (std::find(connection_receivers_.begin(), connection_receivers_.end(), receiver) ==
        connection_receivers_.end()) {
        connection_receivers_.push_back(receiver);
    }
}

void ListeningConnection::unregisterBiDirectionalConnectionReceiver(
    BiDirectionalConnectionReceiver* receiver) {
    std::lock_guard<Mutex> guard(connection_receivers_mutex_);
    std::erase(connection_receivers_, receiver);
}

bool ListeningConnection::startListening() {
    if (alive_) {
        Log::print(
            "ListeningConnection: can't start listening as connection is already listening\n");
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
    logStart();
    Log::print(" started listening\n");
    return true;
}

bool ListeningConnection::openSocket() {
    socket_ = SocketLayer::createStreamSocket();
    if (socket_ == SocketLayer::noSocket) {
        Log::print("ListeningConnection: couldn't acquire listening socket\n");
        return false;
    }
    if (!SocketLayer::setAddressReuse(socket_)) {
        Log::print("ListeningConnection: couldn't reuse port of listening connection\n");
        closeSocket();
        return false;
    }
    if (!SocketLayer::bindToPort(socket_, local_port_)) {
        Log::print("ListeningConnection: couldn't bind listening connection to port ");
        Log::print(static_cast<int>(local_port_));
        Log::print("\n");
        closeSocket();
        return false;
    }
    if (!SocketLayer::listenForPeers(socket_)) {
        Log::print("ListeningConnection: couldn't make socket listening\n");
        closeSocket();
        return false;
    }
    return true;
}

void ListeningConnection::stopListening() {
    stop();
    join();
    alive_ = false;
    logStart();
    Log::print(" stopped listening\n");
}

int ListeningConnection::run() {
    listening();
    Log::print("ListeningConnection: connection at ");
    Log::print(addressAsInt(this));
    Log::print(" terminated listening thread\n");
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
        const SocketLayer::Readiness readiness = SocketLayer::pollReadable(socket_);
        if (readiness == SocketLayer::Readiness::failed) {
            logStart();
            Log::print(" couldn't poll socket\n");
            closeSocket();
            return;
        }
        if (readiness == SocketLayer::Readiness::ready && !acceptOne()) {
            return;
        }
        Thread::sleep(passMilliseconds);
    }
    closeSocket();
}

bool ListeningConnection::waitForReceiver() {
    for (;;) {
        bool none;
        {
            std::lock_guard<Mutex> guard(connection_receivers_mutex_);
            none = connection_receivers_.empty();
        }
        Thread::yield();
        if (state_ != running) {
            return false;
        }
        if (!none) {
            return true;
        }
        Thread::sleep(passMilliseconds);
    }
}

bool ListeningConnection::acceptOne() {
    std::string address;
    std::uint16_t port = 0;
    const int accepted = SocketLayer::acceptPeer(socket_, address, port);
    if (accepted == SocketLayer::noSocket) {
        logStart();
        Log::print(" couldn't accept incoming connection\n");
        closeSocket();
        return false;
    }
    announce(NetDevice::getInstance()->createAcceptedConnection(accepted, address, port));
    return true;
}

void ListeningConnection::announce(BiDirectionalConnection* connection) {
    std::lock_guard<Mutex> guard(connection_receivers_mutex_);
    if (connection_receivers_.empty()) {
        logStart();
        Log::print(" received connection but no connection receivers are registered\n");
        return;
    }
    for (BiDirectionalConnectionReceiver* receiver : connection_receivers_) {
        receiver->pushBiDirectionalConnection(connection);
    }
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
