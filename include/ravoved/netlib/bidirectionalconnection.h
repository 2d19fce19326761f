#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <ravoved/foundation/export.h>
#include <ravoved/foundation/mutex.h>
#include <ravoved/foundation/string.h>
#include <ravoved/foundation/thread.h>
#include <ravoved/netlib/message.h>
#include <ravoved/netlib/messagereceiver.h>

namespace Mivo {

class NetDevice;
class SenderGate;
class ThreadEnd;

/// One TCP connection carrying messages both ways. Made by the network device, either by
/// connect() or for a peer that a listening connection accepted. send() writes on the caller's
/// thread; the connection's own thread reads the peer's messages, but only once a message
/// receiver is registered, and copies each complete one into every registered receiver.
/// One thread at a time may send; destroying the connection ends a send that waits on it first.
/// A receiver must stay alive until unregistered.
class MIVO_API BiDirectionalConnection : public Thread {
public:
    bool connect(String address, unsigned short port);  ///< connects and starts receiving
    void setSocket(int socket);              ///< adopts an accepted socket; not while alive
    void setLocalPort(unsigned short port);  ///< port to connect from; not while alive
    void setRemoteAddress(const std::string& address);  ///< peer's address; not while alive
    void setRemotePort(unsigned short port);            ///< peer's port; not while alive
    std::string getRemoteAddress() const;  ///< peer's dotted-quad address; empty if none yet
    unsigned short getRemotePort() const;  ///< peer's port; 0 if none yet

    void registerMessageReceiver(MessageReceiver* receiver);    ///< adds it once
    void unregisterMessageReceiver(MessageReceiver* receiver);  ///< removes it

    bool send(Message& message);  ///< writes the body framed; false (and disconnected) on failure
    void receive();               ///< the receiving loop; runs on the connection's thread
    int run() override;           ///< the connection's thread
    void disconnect();            ///< stops receiving and closes; harmless when closed
    bool isAlive();               ///< connected and receiving

private:
    friend class NetDevice;
    class Receiving;

    static constexpr std::uint32_t stagingSize = 32 * 1024;  ///< bytes taken per read of a burst
    static constexpr unsigned int burstReads = 64;  ///< reads per wake before a stop is heard

    BiDirectionalConnection();
    ~BiDirectionalConnection() override;

    enum class Written { all, headerFailed, bodyFailed };

    void adoptSocket(int socket);
    bool openSocket();
    void prepareConnected();
    Written writeMessage(const Message& message);
    bool requestEnd();
    bool waitForReceiver();
    bool deliver(Message* message, std::vector<Message*>& copies);
    void closeSocket();

    std::uint16_t local_port_ = 0;
    std::string remote_address_;
    std::uint16_t remote_port_ = 0;
    std::vector<MessageReceiver*> message_receivers_;  ///< registration order, not owned
    Mutex message_receivers_mutex_;
    std::atomic<bool> alive_{false};
    int socket_;
    Mutex socket_mutex_;   ///< held while a send uses the socket, and for closing it
    Mutex closing_mutex_;  ///< held by whoever closes the socket; taken before socket_mutex_
    std::unique_ptr<ThreadEnd> end_;         ///< the wake descriptor and the stop request
    std::unique_ptr<SenderGate> senders_;    ///< the threads inside send()
    std::atomic<bool> close_on_end_{false};  ///< the receiving thread closes as it ends
};

}  // namespace Mivo
