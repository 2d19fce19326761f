#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The few operating-system socket services the connection classes use: IPv4 TCP only. A port to
// another platform replaces this file and socketlayer.cpp alone.
namespace Mivo::SocketLayer {

constexpr int noSocket = -1;                  ///< no real socket has this handle
constexpr int addressReuse = 1;               ///< SO_REUSEADDR value
constexpr int lingerSeconds = 10;             ///< closing waits this long for unsent data
constexpr int listenBacklog = SOMAXCONN;      ///< pending peers: as many as the system keeps
constexpr int sendStallMilliseconds = 10000;  ///< a send that moves nothing this long fails
constexpr int stallLookMilliseconds = 500;    ///< how often a waiting send looks for progress
constexpr int versionRequested = 0x0101;      ///< the socket-layer version asked for at start

/// What a wait on a socket and a wake descriptor saw; both may be ready at once.
struct Readiness {
    bool failed = false;  ///< the socket cannot be waited on
    bool socket = false;  ///< bytes, a peer or the peer's end are there to be taken
    bool woken = false;   ///< the wake descriptor was signalled
};

/// What one attempt to take a pending peer gave.
enum class Accepted { peer, nonePending, peerAborted, shortOfResources, failed };

constexpr long wouldBlock = -2;  ///< nothing can be read or written now

bool start(int version);  ///< prepares the socket layer; nothing to do with BSD sockets
void stop();              ///< releases the socket layer; nothing to do with BSD sockets

int createStreamSocket();          ///< a new IPv4 TCP socket, or noSocket
bool setAddressReuse(int socket);  ///< lets a port in TIME_WAIT be bound again
bool setLingering(int socket);     ///< closing waits up to lingerSeconds for unsent data
void stopLingering(int socket);    ///< closing returns at once; the system still sends what it can
bool setNoDelay(int socket);       ///< small writes leave at once (Nagle's algorithm off)
/// A wait for bytes returns once this many are there (or the peer's end, or an error); the
/// system may take less.
void setReadyBytes(int socket, std::uint32_t count);
bool bindToPort(int socket, std::uint16_t port);  ///< all local addresses; port 0: any port
bool listenForPeers(int socket);  ///< with listenBacklog pending peers; accepting never blocks
/// Blocks until the peer at a dotted-quad address accepts or refuses.
bool connectTo(int socket, const std::string& address, std::uint16_t port);
/// Takes the next pending peer, if one waits: its connected socket, address and port.
Accepted acceptPeer(int socket, int& accepted, std::string& address, std::uint16_t& port);

/// Writes from two pieces in one call without waiting: the bytes taken from both together, -1,
/// or wouldBlock when the socket has no room now.
long sendTwo(int socket, const void* first, std::size_t firstCount, const void* second,
             std::size_t secondCount);
/// True once the socket has room to send (or has failed, which the next send reports); false
/// once none of its queued bytes has left for the time given.
bool waitForRoom(int socket, int stallMilliseconds);
/// Reads what is there without waiting: bytes read, 0 when the peer closed, -1, or wouldBlock.
long receiveReady(int socket, void* buffer, std::size_t count);
/// Waits until the socket is ready to read, the wake descriptor is signalled, or the time is
/// up; a negative socket fails, a negative wake descriptor is left out.
Readiness waitReadable(int socket, int wake, int milliseconds);
void shutdownBoth(int socket);  ///< ends both directions; the handle stays open
void closeSocket(int socket);   ///< releases the handle

int createWake();           ///< a descriptor that a thread waits on beside its socket, or noSocket
void signalWake(int wake);  ///< makes the waits on it return, until cleared
void clearWake(int wake);   ///< takes back every signal given so far
void waitForWake(int wake, int milliseconds);  ///< until signalled or the time is up
void closeWake(int wake);                      ///< releases it; noSocket is ignored

std::uint32_t toNetworkOrder(std::uint32_t value);    ///< host to big-endian
std::uint32_t fromNetworkOrder(std::uint32_t value);  ///< big-endian to host

/// The first IPv4 address of a host name (a dotted quad gives itself) in dotted-quad form.
bool lookUpHost(const std::string& name, std::string& address);
std::vector<std::string> localAddresses();  ///< this host's IPv4 addresses, dotted quads

}  // namespace Mivo::SocketLayer
