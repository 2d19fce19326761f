#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <ravoved/foundation/export.h>
#include <ravoved/foundation/mutex.h>
#include <ravoved/foundation/thread.h>
#include <ravoved/netlib/bidirectionalconnectionreceiver.h>

namespace Mivo {

class NetDevice;
class ThreadEnd;

/// A TCP server socket with a thread of its own that accepts peers, once at least one
/// connection receiver is registered. Each peer becomes a started BiDirectionalConnection, owned
/// by the network device and handed to every registered receiver. Made by the network device;
/// destroying it leaves the connections it accepted alive. A receiver must stay alive until
/// unregistered.
class MIVO_API ListeningConnection : public Thread {
public:
    void setLocalPort(unsigned short port);  ///< port to listen on (0: any); not while alive
    unsigned short getLocalPort();           ///< the port set, as set

    /// Adds the receiver, once; the first one lets accepting begin.
    void registerBiDirectionalConnectionReceiver(BiDirectionalConnectionReceiver* receiver);
    /// Removes the receiver; peers are still accepted (and kept by the device) without any.
    void unregisterBiDirectionalConnectionReceiver(BiDirectionalConnectionReceiver* receiver);

    bool startListening();  ///< opens the socket and starts accepting; false if it cannot
    void stopListening();   ///< stops accepting; receivers stay registered
    void listening();       ///< the accept loop; runs on the listening thread
    int run() override;     ///< the listening thread
    bool isAlive();         ///< listening and its thread running

private:
    friend class NetDevice;

    static constexpr unsigned int burstAccepts = 64;  ///< peers per wake before a stop is heard
    /// Pause after descriptors or memory ran short, before the next peer is tried.
    static constexpr int shortageRetryMilliseconds = 100;

    ListeningConnection();
    ~ListeningConnection() override;

    bool openSocket();
    void endListening();
    bool waitForReceiver();
    bool acceptPending();
    void announce(BiDirectionalConnection* connection);
    void closeSocket();

    int socket_;
    std::vector<BiDirectionalConnectionReceiver*> connection_receivers_;  ///< not owned
    Mutex connection_receivers_mutex_;
    std::uint16_t local_port_ = 0;
    std::atomic<bool> alive_{false};
    std::unique_ptr<ThreadEnd> end_;  ///< the wake descriptor and the stop request
};

}  // namespace Mivo
