/*
 * Thin wrappers that turn system calls and errno into the few results a connection has to act on.
 * sendTwo() and receiveReady() never wait; after wouldBlock, waitForRoom() and waitReadable() do
 * the waiting. A wake descriptor is an eventfd that can be polled beside the socket: signalWake()
 * makes it readable, and it stays so until clearWake(). Nothing is remembered between calls, so a
 * handle stays the caller's to release with closeSocket() or closeWake().
 */
#include "netlib/socketlayer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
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
    // INET_ADDRSTRLEN counts the terminator: 16 bytes hold the 15 characters of 255.255.255.255.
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

void stopLingering(int socket) {
    const linger off{};
    setOption(socket, SOL_SOCKET, SO_LINGER, off);
}

bool setNoDelay(int socket) {
    const int on = 1;
    return setOption(socket, IPPROTO_TCP, TCP_NODELAY, on);
}

void setReadyBytes(int socket, std::uint32_t count) {
    // The option is a signed int, so a larger count is capped rather than turned negative:
    // 3000000000 becomes 2147483647.
    const int bytes = static_cast<int>(std::min<std::uint32_t>(count, INT_MAX));
    setOption(socket, SOL_SOCKET, SO_RCVLOWAT, bytes);
}

bool bindToPort(int socket, std::uint16_t port) {
    const sockaddr_in address = wildcardAddress(port);
    return bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool listenForPeers(int socket) {
    // Non-blocking, because a peer seen by a wait may be gone before it is accepted; accept4()
    // then gives EAGAIN instead of holding the thread. The other flags are read first so that they
    // are kept.
    const int flags = fcntl(socket, F_GETFL);
    return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0 &&
           listen(socket, listenBacklog) == 0;
}

bool connectTo(int socket, const std::string& address, std::uint16_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    // Only a dotted quad is parsed; a host name fails here, before any connection attempt, and has
    // to go through lookUpHost() first.
    if (inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) {
        return false;
    }
    return connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
}

Accepted acceptPeer(int socket, int& accepted, std::string& address, std::uint16_t& port) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    do {
        accepted = accept4(socket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    } while (accepted < 0 && errno == EINTR);
    if (accepted >= 0) {
        address = dottedQuad(peer.sin_addr);
        port = ntohs(peer.sin_port);
        return Accepted::peer;
    }
    accepted = noSocket;
    // Sorted by what the caller can do next: nothing pending, a shortage that may pass, or a
    // listening socket that cannot work any more. Other errors, ECONNABORTED for one, concern a
    // single peer, so accepting can go on.
    switch (errno) {
    case EAGAIN:
        return Accepted::nonePending;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return Accepted::shortOfResources;
    case EBADF:
    case EINVAL:
    case ENOTSOCK:
    case EFAULT:
    case EOPNOTSUPP:
        return Accepted::failed;
    default:
        // A peer that left in the backlog, or a network error that is the peer's own.
        return Accepted::peerAborted;
    }
}

long sendTwo(int socket, const void* first, std::size_t firstCount, const void* second,
             std::size_t secondCount) {
    // The count returned runs across both pieces: with 4 and 100 bytes, a result of 50 means the
    // whole first piece and 46 bytes of the second, and the caller sends the rest. The casts only
    // satisfy iovec; sending does not write to the data.
    iovec pieces[2] = {{const_cast<void*>(first), firstCount},
                       {const_cast<void*>(second), secondCount}};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = 2;
    ssize_t sent;
    do {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would end the process. MSG_DONTWAIT keeps this one call from blocking, whatever the
        // socket's own mode.
        sent = sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return wouldBlock;
    }
    return sent;
}

bool waitForRoom(int socket, int stallMilliseconds) {
    // Room is only reported once a good part of the queue has gone, and a slow reader may take
    // longer than the limit for that: bytes that leave the queue count as progress too.
    int queued = -1;
    // Counts the time without progress, not the total: with a limit of 10000 and looks of 500,
    // twenty quiet looks in a row give false.
    for (int quiet = 0; quiet < stallMilliseconds; quiet += stallLookMilliseconds) {
        pollfd entry{socket, POLLOUT, 0};
        int result;
        do {
            result = poll(&entry, 1, stallLookMilliseconds);
        } while (result < 0 && errno == EINTR);
        // Room, a socket error and a failed poll end the wait alike.
        if (result != 0) {
            return true;
        }
        int now = 0;
        // The first look only sets the mark to compare with, as queued is still -1 then.
        if (ioctl(socket, SIOCOUTQ, &now) == 0 && queued >= 0 && now < queued) {
            // The loop's own step brings this back to 0, so the full limit starts again.
            quiet = -stallLookMilliseconds;
        }
        queued = now;
    }
    return false;
}

long receiveReady(int socket, void* buffer, std::size_t count) {
    ssize_t received;
    do {
        received = recv(socket, buffer, count, MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return wouldBlock;
    }
    return received;
}

Readiness waitReadable(int socket, int wake, int milliseconds) {
    // poll() rather than select(): no limit on the handle's value. poll() would skip a
    // negative handle and wait for nothing, so that fails here instead.
    Readiness readiness;
    if (socket < 0) {
        readiness.failed = true;
        return readiness;
    }
    pollfd entries[2] = {{socket, POLLIN, 0}, {wake, POLLIN, 0}};
    int result;
    do {
        // A count of 1 leaves the wake entry out, and its revents stay 0. A negative time waits
        // without limit, and an interrupted wait starts over with the full time.
        result = poll(entries, wake < 0 ? 1 : 2, milliseconds);
    } while (result < 0 && errno == EINTR);
    // poll() itself succeeds on a handle that is not open and marks only the entry, so both have
    // to be checked.
    readiness.failed = result < 0 || (entries[0].revents & POLLNVAL) != 0;
    // A closed or failed peer counts as ready: the next receive reports it.
    readiness.socket = entries[0].revents != 0;
    readiness.woken = wake >= 0 && (entries[1].revents & POLLIN) != 0;
    return readiness;
}

void shutdownBoth(int socket) {
    // A thread waiting on the socket wakes and sees the end, while the handle's number stays taken
    // and cannot pass to a new socket before closeSocket().
    shutdown(socket, SHUT_RDWR);
}

void closeSocket(int socket) {
    // Blocks for up to lingerSeconds while sent data is unacknowledged if setLingering() is in
    // force; stopLingering() beforehand avoids that.
    close(socket);
}

int createWake() {
    // Non-blocking, so that clearWake() returns at once when no signal was given.
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return wake < 0 ? noSocket : wake;
}

void signalWake(int wake) {
    if (wake >= 0) {
        const std::uint64_t one = 1;
        // A full counter is signalled already: nothing is lost when this write fails.
        [[maybe_unused]] const ssize_t written = write(wake, &one, sizeof one);
    }
}

void clearWake(int wake) {
    if (wake >= 0) {
        std::uint64_t signals = 0;
        // One read takes the whole counter back to 0: after three signals a single call clears
        // them all.
        [[maybe_unused]] const ssize_t read_back = read(wake, &signals, sizeof signals);
    }
}

void waitForWake(int wake, int milliseconds) {
    if (wake < 0) {
        poll(nullptr, 0, milliseconds);  // without a wake descriptor, only the time is left
        return;
    }
    pollfd entry{wake, POLLIN, 0};
    // Leaves the signal in place, and may return early when interrupted, so a return alone does
    // not prove that a signal came.
    poll(&entry, 1, milliseconds);
}

void closeWake(int wake) {
    if (wake >= 0) {
        close(wake);
    }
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
    // The AF_INET hint makes this cast valid; the text is copied out before the list is freed.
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
        // An interface may have no address at all, and other families use other structures, so
        // both checks come before the cast. Loopback addresses are included.
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            addresses.push_back(
                dottedQuad(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr));
        }
    }
    freeifaddrs(interfaces);
    return addresses;
}

}  // namespace Mivo::SocketLayer
