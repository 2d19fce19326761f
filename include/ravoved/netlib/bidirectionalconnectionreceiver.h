#pragma once

#include <list>

#include <ravoved/foundation/export.h>
#include <ravoved/foundation/mutex.h>

namespace Mivo {

class BiDirectionalConnection;
class ListeningConnection;
class NetDevice;

/// A queue of connections that a listening connection accepted. Register it with listening
/// connections; each accepted peer arrives here as a started connection, and receivedConnection()
/// is then called on the listening thread. Derive and override it to be told of new peers (it
/// may register message receivers on the new connection and send on it, but must not change
/// the listening connection). The network device owns the queued connections: a pointer is valid
/// until the device destroys that connection, which also takes it out of every queue.
class MIVO_API BiDirectionalConnectionReceiver {
public:
    BiDirectionalConnectionReceiver();           ///< an empty queue
    virtual ~BiDirectionalConnectionReceiver();  ///< the queued connections stay alive
    BiDirectionalConnectionReceiver(const BiDirectionalConnectionReceiver&) = delete;
    BiDirectionalConnectionReceiver& operator=(const BiDirectionalConnectionReceiver&) = delete;

    /// Queues the connection, then calls receivedConnection(); null is ignored.
    void pushBiDirectionalConnection(BiDirectionalConnection* connection);
    BiDirectionalConnection* popBiDirectionalConnection();  ///< the oldest, or null if none
    virtual void receivedConnection();  ///< called after every push; does nothing here

private:
    friend class ListeningConnection;
    friend class NetDevice;

    void queueConnection(BiDirectionalConnection* connection);  ///< appends, without the hook
    /// Takes a connection that the device is destroying out of every receiver's queue.
    static void forgetEverywhere(BiDirectionalConnection* connection);

    std::list<BiDirectionalConnection*> connections_;  ///< oldest at the front; not owned
    Mutex connections_mutex_;                          ///< guards connections_
};

}  // namespace Mivo
