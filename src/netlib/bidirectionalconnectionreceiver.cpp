#include <ravoved/netlib/bidirectionalconnectionreceiver.h>

#include <mutex>

namespace Mivo {

BiDirectionalConnectionReceiver::BiDirectionalConnectionReceiver() = default;

BiDirectionalConnectionReceiver::~BiDirectionalConnectionReceiver() = default;

void BiDirectionalConnectionReceiver::pushBiDirectionalConnection(
    BiDirectionalConnection* connection) {
    if (connection == nullptr) {
        return;
    }
    {
        std::lock_guard<Mutex> guard(connections_mutex_);
        connections_.push_back(connection);
    }
    receivedConnection();
}

BiDirectionalConnection* BiDirectionalConnectionReceiver::popBiDirectionalConnection() {
    std::lock_guard<Mutex> guard(connections_mutex_);
    if (connections_.empty()) {
        return nullptr;
    }
    BiDirectionalConnection* oldest = connections_.front();
    connections_.pop_front();
    return oldest;
}

void BiDirectionalConnectionReceiver::receivedConnection() {}

}  // namespace Mivo
