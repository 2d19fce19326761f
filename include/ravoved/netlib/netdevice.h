#pragma once

#include <list>
#include <string>
#include <vector>

#include <ravoved/foundation/export.h>
#include <ravoved/foundation/mutex.h>
#include <ravoved/foundation/string.h>

namespace Mivo {

class BiDirectionalConnection;
class BiDirectionalConnectionReceiver;
class ListeningConnection;

/// The entry point of networking. Initialise it before using connections; it creates and owns
/// every listening and bidirectional connection, and deinitialize() destroys them all. Never
/// delete a connection yourself. Do not destroy bidirectional connections from a
/// receivedMessage() override, nor listening connections from a receivedConnection() override,
/// nor the connection whose thread runs your code; creating connections there is safe.
class MIVO_API NetDevice {
public:
    static NetDevice* getInstance();  ///< the one network device

    void initialize();    ///< starts the socket layer; does nothing if already initialised
    void deinitialize();  ///< destroys all listening, then all bidirectional connections; stops

    ListeningConnection* createListeningConnection();  ///< a new, not yet listening connection
    void destroyListeningConnection(ListeningConnection* connection);  ///< ignores unknown ones
    void destroyAllListeningConnections();                             ///< destroys every one
    BiDirectionalConnection* createBiDirectionalConnection();  ///< a new, unconnected connection
    void destroyBiDirectionalConnection(BiDirectionalConnection* connection);  ///< ignores unknown
    void destroyAllBiDirectionalConnections();  ///< destroys every one, accepted ones included

    void getIPAdresses(std::vector<std::string>& addresses);  ///< adds the host's IPv4 addresses
    void resolveAddress(const String& host, std::string& address);  ///< dotted quad, or empty

private:
    friend class ListeningConnection;

    NetDevice();
    ~NetDevice();
    NetDevice(const NetDevice&) = delete;
    NetDevice& operator=(const NetDevice&) = delete;

    /// A connection for an accepted socket, set up and started while no destroy can run.
    BiDirectionalConnection* createAcceptedConnection(int socket, const std::string& address,
                                                      unsigned short port);
    /// Queues an accepted connection in the receivers, if the device has not destroyed it yet.
    void queueAccepted(BiDirectionalConnection* connection,
                       const std::vector<BiDirectionalConnectionReceiver*>& receivers);
    void appendBiDirectionalConnection(BiDirectionalConnection* connection);
    static void deleteListeningConnection(ListeningConnection* connection);
    static void deleteBiDirectionalConnection(BiDirectionalConnection* connection);

    static NetDevice instance_;

    bool initialized_ = false;
    Mutex listening_connections_mutex_;
    std::list<ListeningConnection*> listening_connections_;  ///< owned, in creation order
    Mutex bidirectional_connections_mutex_;
    std::list<BiDirectionalConnection*> bidirectional_connections_;  ///< owned, creation order
};

}  // namespace Mivo
