#pragma once

#include <atomic>
#include <cstdint>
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

/// One TCP connection carrying messages both ways. Made by the network device, either by
/// connect() or for a peer that a listening connection accepted. send() writes on the caller's
/// thread; the connection's own thread reads the peer's messages, but only once a message
/// receiver is registered, and copies each complete one into every registered receiver.
/// One thread at a time may send. A receiver must stay alive until unregistered.
class MIVO_API BiDirectionalConnection : public Thread {
public:
    bool connect(String address, unsigned short port);  ///< connects and starts receiving
    void setSocket(int socket);              ///< adopts an accepted socket; not while alive
    void setLocalPort(unsigned short port);  ///< port to connect from; not while alive
    void setRemoteAddress(const std::string& address);  ///< peer's address; not while alive
    void setRemotePort(unsigned short port);            ///< peer's port; not while alive

    void registerMessageReceiver(MessageReceiver* receiver);    ///< adds it once
    void unregisterMessageReceiver(MessageReceiver* receiver);  ///< removes it

    bool send(Message& message);  ///< writes the body framed; false (and disconnected) on failure
    void receive();               ///< the receiving loop; runs on the connection's thread
    int run() override;           ///< the connection's thread
    void disconnect();            ///< stops receiving and closes; harmless when closed
    bool isAlive();               ///< connected and receiving

private:
    friend class NetDevice;
    struct Incoming;

    static constexpr std::uint32_t headerSize = 4;                ///< big-endian body length
    static constexpr std::uint32_t firstBodyPiece = 1024 * 1024;  ///< a body's first allocation
    static constexpr std::uint32_t stagingSize = 32 * 1024;  ///< bytes taken per read of a burst
    static constexpr unsigned int burstReads = 64;  ///< reads per wake before a stop is heard
    /// Longest wait without news: a stop through Thread::stop() alone, which gives no signal,
    /// is noticed within it.
    static constexpr int quietWaitMilliseconds = 500;

    BiDirectionalConnection();
    ~BiDirectionalConnection() override;

    enum class Written { all, headerFailed, bodyFailed };
    enum class Taken { more, drained, ended };

    void adoptSocket(int socket);
    bool openSocket();
    void prepareConnected();
    Written writeMessage(const Message& message);
    bool requestEnd();
    bool waitForReceiver();
    bool receiveBurst(Incoming& incoming);
    Taken readStaged(Incoming& incoming);
    Taken readIntoBody(Incoming& incoming);
    bool consume(Incoming& incoming, const unsigned char* bytes, std::uint32_t count);
    bool startBody(Incoming& incoming);
    bool growBody(Incoming& incoming, std::uint32_t needed);
    bool completeBody(Incoming& incoming);
    bool deliver(Incoming& incoming);
    void endOnReceiveFailure(Incoming& incoming, long result);
    void endOnInvalidLength(Incoming& incoming);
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
    int wake_;             ///< wakes the receiving thread for a stop or a first receiver
    std::atomic<bool> close_on_end_{false};  ///< the receiving thread closes as it ends
};

}  // namespace Mivo
