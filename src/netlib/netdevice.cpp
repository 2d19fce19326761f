#include <ravoved/netlib/netdevice.h>

#include <algorithm>
#include <mutex>

#include <ravoved/netlib/bidirectionalconnection.h>
#include <ravoved/netlib/bidirectionalconnectionreceiver.h>
#include <ravoved/netlib/listeningconnection.h>

#include "foundation/address.h"
#include "foundation/logline.h"
#include "netlib/socketlayer.h"

namespace Mivo {

namespace {

// Empties a device list under its lock; the connections are ended without it.
template <typename Connection>
std::list<Connection*> takeAll(std::list<Connection*>& list, Mutex& mutex) {
    std::list<Connection*> taken;
    std::lock_guard<Mutex> guard(mutex);
    taken.swap(list);
    return taken;
}

}  // namespace

// The network's locks, each taken only while holding those above it, never the other way:
//   a listening connection's receiver list (held while a peer is handed on, hooks included)
//   the device's list of bidirectional connections (to add one, or queue an accepted one)
//   the list of every connection receiver (while a destroyed connection is forgotten)
//   one connection receiver's queue
// Apart from these: the device's list of listening connections; a connection's receiver list
// (held while a message is handed on, hooks included), then one message receiver's queue; a
// connection's closing lock, then its sending lock. No device list lock is held while a
// connection is deleted (that waits for its thread, where hooks may create connections), nor
// while the log's sink runs (but for the rare refusal of an accepted socket's linger setting).

NetDevice NetDevice::instance_;

NetDevice::NetDevice() = default;

NetDevice::~NetDevice() = default;

NetDevice* NetDevice::getInstance() {
    return &instance_;
}

void NetDevice::initialize() {
    if (initialized_) {
        return;
    }
    if (!SocketLayer::start(SocketLayer::versionRequested)) {
        logLine("NetDevice: WSAStartup failed\n");
        return;
    }
    initialized_ = true;
    logLine("NetDevice: initialized\n");
}

void NetDevice::deinitialize() {
    if (!initialized_) {
        return;
    }
    destroyAllListeningConnections();
    destroyAllBiDirectionalConnections();
    SocketLayer::stop();
    initialized_ = false;
    logLine("NetDevice: deinitialized\n");
}

ListeningConnection* NetDevice::createListeningConnection() {
    auto* connection = new ListeningConnection;
    {
        std::lock_guard<Mutex> guard(listening_connections_mutex_);
        listening_connections_.push_back(connection);
    }
    logLine("NetDevice: created a listening connection at ", connection, "\n");
    return connection;
}

void NetDevice::deleteListeningConnection(ListeningConnection* connection) {
    const int name = addressAsInt(connection);
    delete connection;
    logLine("NetDevice: destroyed listening connection at ", name, "\n");
}

// The list's lock is not held while connections are deleted: deleting one waits for its thread,
// and a hook on that thread may create connections.
void NetDevice::destroyListeningConnection(ListeningConnection* connection) {
    {
        std::lock_guard<Mutex> guard(listening_connections_mutex_);
        const auto entry =
            std::find(listening_connections_.begin(), listening_connections_.end(), connection);
        if (entry == listening_connections_.end()) {
            return;
        }
        listening_connections_.erase(entry);
    }
    deleteListeningConnection(connection);
}

// Also those that hooks created while the others were being destroyed.
void NetDevice::destroyAllListeningConnections() {
    for (auto ending = takeAll(listening_connections_, listening_connections_mutex_);
         !ending.empty(); ending = takeAll(listening_connections_, listening_connections_mutex_)) {
        for (ListeningConnection* connection : ending) {
            deleteListeningConnection(connection);
        }
    }
}

// The log's sink is the game's code: it runs after the list's lock is given back.
void NetDevice::appendBiDirectionalConnection(BiDirectionalConnection* connection) {
    std::lock_guard<Mutex> guard(bidirectional_connections_mutex_);
    bidirectional_connections_.push_back(connection);
}

BiDirectionalConnection* NetDevice::createBiDirectionalConnection() {
    auto* connection = new BiDirectionalConnection;
    appendBiDirectionalConnection(connection);
    logLine("NetDevice: created a bidirectional connection at ", connection, "\n");
    return connection;
}

BiDirectionalConnection* NetDevice::createAcceptedConnection(int socket, const std::string& address,
                                                             unsigned short port) {
    auto* connection = new BiDirectionalConnection;
    {
        // Set up under the list's lock, so a destroy on another thread cannot free the
        // connection meanwhile.
        std::lock_guard<Mutex> guard(bidirectional_connections_mutex_);
        bidirectional_connections_.push_back(connection);
        connection->setSocket(socket);
        connection->setRemoteAddress(address);
        connection->setRemotePort(port);
        // Alive before anyone hears of it: a receiver that drops dead peers must not drop it.
        connection->alive_ = true;
        if (!connection->start()) {
            connection->alive_ = false;
        }
    }
    logLine("NetDevice: created a bidirectional connection at ", connection, "\n");
    return connection;
}

void NetDevice::queueAccepted(BiDirectionalConnection* connection,
                              const std::vector<BiDirectionalConnectionReceiver*>& receivers) {
    std::lock_guard<Mutex> guard(bidirectional_connections_mutex_);
    if (std::find(bidirectional_connections_.begin(), bidirectional_connections_.end(),
                  connection) == bidirectional_connections_.end()) {
        return;
    }
    for (BiDirectionalConnectionReceiver* receiver : receivers) {
        receiver->queueConnection(connection);
    }
}

// Out of the receivers' queues first, so none hands it out once its end has begun.
void NetDevice::deleteBiDirectionalConnection(BiDirectionalConnection* connection) {
    const int name = addressAsInt(connection);
    BiDirectionalConnectionReceiver::forgetEverywhere(connection);
    delete connection;
    logLine("NetDevice: destroyed bidirectional connection at ", name, "\n");
}

void NetDevice::destroyBiDirectionalConnection(BiDirectionalConnection* connection) {
    {
        std::lock_guard<Mutex> guard(bidirectional_connections_mutex_);
        const auto entry = std::find(bidirectional_connections_.begin(),
                                     bidirectional_connections_.end(), connection);
        if (entry == bidirectional_connections_.end()) {
            return;
        }
        bidirectional_connections_.erase(entry);
    }
    deleteBiDirectionalConnection(connection);
}

void NetDevice::destroyAllBiDirectionalConnections() {
    for (auto ending = takeAll(bidirectional_connections_, bidirectional_connections_mutex_);
         !ending.empty();
         ending = takeAll(bidirectional_connections_, bidirectional_connections_mutex_)) {
        // A close lingers while the peer leaves sent bytes unread. Every connection begins its
        // end at once, on its own thread, so all of them take one linger time together.
        for (BiDirectionalConnection* connection : ending) {
            connection->requestEnd();
        }
        for (BiDirectionalConnection* connection : ending) {
            deleteBiDirectionalConnection(connection);
        }
    }
}

void NetDevice::getIPAdresses(std::vector<std::string>& addresses) {
    for (std::string& address : SocketLayer::localAddresses()) {
        addresses.push_back(std::move(address));
    }
}

void NetDevice::resolveAddress(const String& host, std::string& address) {
    if (SocketLayer::lookUpHost(host.c_str(), address)) {
        return;
    }
    logLine("NetDevice: couldn't resolve address ", host, "\n");
    address.clear();
}

}  // namespace Mivo
