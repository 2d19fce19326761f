#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The few operating-system socket services the connection classes use: IPv4 TCP only. A port to
// another platform replaces this file and socketlayer.cpp alone.
namespace Mivo::SocketLayer {

constexpr int noSocket = -1;                ///< no real socket has this handle
constexpr int addressReuse = 1;             ///< SO_REUSEADDR value
constexpr int lingerSeconds = 10;           ///< closing waits this long for unsent data
constexpr int listenBacklog = 20;           ///< pending peers a listening socket keeps
constexpr int pollTimeoutMilliseconds = 0;  ///< readiness is tested without waiting
constexpr int versionRequested = 0x0101;    ///< the socket-layer version asked for at start

enum class Readiness { failed, notReady, ready };

bool start(int version);  ///< prepares the socket layer; nothing to do with BSD sockets
void stop();              ///< releases the socket layer; nothing to do with BSD sockets

int createStreamSocket();          ///< a new IPv4 TCP socket, or noSocket
bool setAddressReuse(int socket);  ///< lets a port in TIME_WAIT be bound again
bool setLingering(int socket);     ///< closing waits up to lingerSeconds for unsent data
bool setNoDelay(int socket);       ///< small writes leave at once (Nagle's algorithm off)
bool bindToPort(int socket, std::uint16_t port);  ///< all local addresses; port 0: any port
bool listenForPeers(int socket);                  ///< with listenBacklog pending peers
/// Blocks until the peer at a dotted-quad address accepts or refuses.
bool connectTo(int socket, const std::string& address, std::uint16_t port);
/// The next pending peer as a connected socket with its address and port, or noSocket.
int acceptPeer(int socket, std::string& address, std::uint16_t& port);

long sendSome(int socket, const void* bytes, std::size_t count);  ///< bytes taken, or -1
long receiveSome(int socket, void* buffer, std::size_t count);    ///< bytes read, 0 closed, -1
Readiness pollReadable(int socket);                               ///< answers at once
void shutdownBoth(int socket);  ///< ends both directions; the handle stays open
void closeSocket(int socket);   ///< releases the handle

std::uint32_t toNetworkOrder(std::uint32_t value);    ///< host to big-endian
std::uint32_t fromNetworkOrder(std::uint32_t value);  ///< big-endian to host

/// The first IPv4 address of a host name (a dotted quad gives itself) in dotted-quad form.
bool lookUpHost(const std::string& name, std::string& address);
std::vector<std::string> localAddresses();  ///< this host's IPv4 addresses, dotted quads

}  // namespace Mivo::SocketLayer
