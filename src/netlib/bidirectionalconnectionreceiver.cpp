#include <ravoved/netlib/bidirectionalconnectionreceiver.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace Mivo {

namespace {

// Every receiver that exists, so that a destroyed connection can be taken out of their queues.
// Never freed: receivers that are static objects may go after any other static object.
struct Receivers {
    Mutex mutex;  ///< taken before a receiver's own lock
    std::vector<BiDirectionalConnectionReceiver*> all;
};

Receivers& receivers() {
    static Receivers* existing = new Receivers;
    return *existing;
}

}  // namespace

BiDirectionalConnectionReceiver::BiDirectionalConnectionReceiver() {
    Receivers& known = receivers();
    std::lock_guard<Mutex> guard(known.mutex);
    known.all.push_back(this);
}

BiDirectionalConnectionReceiver::~BiDirectionalConnectionReceiver() {
    Receivers& known = receivers();
    std::lock_guard<Mutex> guard(known.mutex);
    std::erase(known.all, this);
}

void BiDirectionalConnectionReceiver::pushBiDirectionalConnection(
    BiDirectionalConnection* connection) {
    if (connection == nullptr) {
        return;
    }
    queueConnection(connection);
    receivedConnection();
}

void BiDirectionalConnectionReceiver::queueConnection(BiDirectionalConnection* connection) {
    std::lock_guard<Mutex> guard(connections_mutex_);
    connections_.push_back(connection);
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

void BiDirectionalConnectionReceiver::forgetEverywhere(BiDirectionalConnection* connection) {
    Receivers& known = receivers();
    std::lock_guard<Mutex> guard(known.mutex);
    for (BiDirectionalConnectionReceiver* receiver : known.all) {
        std::lock_guard<Mutex> queue(receiver->connections_mutex_);
        receiver->connections_.remove(connection);
    }
}

}  // namespace Mivo
