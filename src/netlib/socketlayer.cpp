#include "netlib/socketlayer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace Mivo::SocketLayer {

namespace {

sockaddr_in wildcardAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    return address;
}

std::string dottedQuad(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) {
        return std::string();
    }
    return text;
}

template <typename Option>
bool setOption(int socket, int level, int name, const Option& value) {
    return setsockopt(socket, level, name, &value, sizeof value) == 0;
}

}  // namespace

bool start(int /*version*/) {
    return true;
}

void stop() {}

int createStreamSocket() {
    const int created = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return created < 0 ? noSocket : created;
}

bool setAddressReuse(int socket) {
    return setOption(socket, SOL_SOCKET, SO_REUSEADDR, addressReuse);
}

bool setLingering(int socket) {
    linger lingering{};
    lingering.l_onoff = 1;
    lingering.l_linger = lingerSeconds;
    return setOption(socket, SOL_SOCKET, SO_LINGER, lingering);
}

bool setNoDelay(int socket) {
    const int on = 1;
    return setOption(socket, IPPROTO_TCP, TCP_NODELAY, on);
}

bool bindToPort(int socket, std::uint16_t port) {
    const sockaddr_in address = wildcardAddress(port);
    return bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool listenForPeers(int socket) {
    return listen(socket, listenBacklog) == 0;
}

bool connectTo(int socket, const std::string& address, std::uint16_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) {
        return false;
    }
    return connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
}

int acceptPeer(int socket, std::string& address, std::uint16_t& port) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int accepted;
    do {
        accepted = accept4(socket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    } while (accepted < 0 && errno == EINTR);
    if (accepted < 0) {
        return noSocket;
    }
    address = dottedQuad(peer.sin_addr);
    port = ntohs(peer.sin_port);
    return accepted;
}

long sendSome(int socket, const void* bytes, std::size_t count) {
    ssize_t sent;
    do {
        sent = send(socket, bytes, count, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

long receiveSome(int socket, void* buffer, std::size_t count) {
    ssize_t received;
    do {
        received = recv(socket, buffer, count, 0);
    } while (received < 0 && errno == EINTR);
    return received;
}

Readiness pollReadable(int socket) {
    // poll() rather than select(): no limit on the handle's value. poll() would skip a
    // negative handle and report it as not ready forever, so it fails here instead.
    if (socket < 0) {
        return Readiness::failed;
    }
    pollfd entry{};
    entry.fd = socket;
    entry.events = POLLIN;
    int result;
    do {
        result = poll(&entry, 1, pollTimeoutMilliseconds);
    } while (result < 0 && errno == EINTR);
    if (result < 0 || (entry.revents & POLLNVAL) != 0) {
        return Readiness::failed;
    }
    // A closed or failed peer counts as readable: the next receive reports it.
    return result == 0 ? Readiness::notReady : Readiness::ready;
}

void shutdownBoth(int socket) {
    shutdown(socket, SHUT_RDWR);
}

void closeSocket(int socket) {
    close(socket);
}

std::uint32_t toNetworkOrder(std::uint32_t value) {
    return htonl(value);
}

std::uint32_t fromNetworkOrder(std::uint32_t value) {
    return ntohl(value);
}

bool lookUpHost(const std::string& name, std::string& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    address = dottedQuad(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
    freeaddrinfo(found);
    return !address.empty();
}

std::vector<std::string> localAddresses() {
    std::vector<std::string> addresses;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) {
        return addresses;
    }
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            addresses.push_back(
                dottedQuad(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr));
        }
    }
    freeifaddrs(interfaces);
    return addresses;
}

}  // namespace Mivo::SocketLayer
