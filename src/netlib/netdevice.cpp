#include <ravoved/netlib/netdevice.h>

#include <mutex>

#include <ravoved/netlib/bidirectionalconnection.h>
#include <ravoved/netlib/listeningconnection.h>

#include "foundation/address.h"
#include "foundation/logline.h"
#include "netlib/socketlayer.h"

namespace Mivo {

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

void NetDevice::destroyListeningConnection(ListeningConnection* connection) {
    std::lock_guard<Mutex> guard(listening_connections_mutex_);
    for (auto entry = listening_connections_.begin(); entry != listening_connections_.end();
         ++entry) {
        if (*entry == connection) {
            deleteListeningConnection(connection);
            listening_connections_.erase(entry);
            return;
        }
    }
}

void NetDevice::destroyAllListeningConnections() {
    std::lock_guard<Mutex> guard(listening_connections_mutex_);
    while (!listening_connections_.empty()) {
        deleteListeningConnection(listening_connections_.front());
        listening_connections_.pop_front();
    }
}

void NetDevice::appendBiDirectionalConnection(BiDirectionalConnection* connection) {
    bidirectional_connections_.push_back(connection);
    logLine("NetDevice: created a bidirectional connection at ", connection, "\n");
}

BiDirectionalConnection* NetDevice::createBiDirectionalConnection() {
    auto* connection = new BiDirectionalConnection;
    std::lock_guard<Mutex> guard(bidirectional_connections_mutex_);
    appendBiDirectionalConnection(connection);
    return connection;
}

BiDirectionalConnection* NetDevice::createAcceptedConnection(int socket, const std::string& address,
                                                             unsigned short port) {
    // Under the list's lock, so a destroy on another thread cannot free the connection while
    // it is still being set up.
    auto* connection = new BiDirectionalConnection;
    std::lock_guard<Mutex> guard(bidirectional_connections_mutex_);
    appendBiDirectionalConnection(connection);
    connection->setSocket(socket);
    connection->setRemoteAddress(address);
    connection->setRemotePort(port);
    // Alive before anyone hears of it: a receiver that drops dead peers must not drop this one.
    connection->alive_ = true;
    if (!connection->start()) {
        connection->alive_ = false;
    }
    return connection;
}

void NetDevice::deleteBiDirectionalConnection(BiDirectionalConnection* connection) {
    const int name = addressAsInt(connection);
    delete connection;
    logLine("NetDevice: destroyed bidirectional connection at ", name, "\n");
}

void NetDevice::destroyBiDirectionalConnection(BiDirectionalConnection* connection) {
    std::lock_guard<Mutex> guard(bidirectional_connections_mutex_);
    for (auto entry = bidirectional_connections_.begin(); entry != bidirectional_connections_.end();
         ++entry) {
        if (*entry == connection) {
            deleteBiDirectionalConnection(connection);
            bidirectional_connections_.erase(entry);
            return;
        }
    }
}

void NetDevice::destroyAllBiDirectionalConnections() {
    std::lock_guard<Mutex> guard(bidirectional_connections_mutex_);
    // A close lingers while the peer leaves sent bytes unread. Every connection begins its end
    // at once, on its own thread, so all of them take one linger time together.
    for (BiDirectionalConnection* connection : bidirectional_connections_) {
        connection->requestEnd();
    }
    while (!bidirectional_connections_.empty()) {
        deleteBiDirectionalConnection(bidirectional_connections_.front());
        bidirectional_connections_.pop_front();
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
