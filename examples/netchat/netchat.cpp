// A terminal chat: every line typed is a message. The listening side takes any number of peers,
// prints what they say and passes each line on to the others.
//   netchat --listen PORT
//   netchat HOST PORT
// End of input (Ctrl-D) or Ctrl-C ends it cleanly.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <ravoved/ravoved.h>

using namespace Mivo;

namespace {

constexpr int inputPollMs = 50;  // how often the loop looks at the peers while input is idle

volatile std::sig_atomic_t interrupted = 0;
void onSignal(int) {
    interrupted = 1;
}

// Runs on the listening thread: it only counts, it does not touch the connections or block.
struct Arrivals : BiDirectionalConnectionReceiver {
    std::atomic<int> count{0};
    void receivedConnection() override { ++count; }
};

struct Peer {
    BiDirectionalConnection* connection;
    std::unique_ptr<MessageReceiver> inbox = std::make_unique<MessageReceiver>();
};

void adopt(std::vector<Peer>& peers, BiDirectionalConnection* connection) {
    peers.push_back({connection});
    connection->registerMessageReceiver(peers.back().inbox.get());  // now it starts reading
}

bool sendLine(BiDirectionalConnection* connection, const std::string& line) {
    Message message;
    message.insert(line.data(), static_cast<unsigned int>(line.size()));
    return connection->send(message);
}

// Prints what arrived; the listener also passes every line on to the other peers.
void deliver(std::vector<Peer>& peers, bool listening) {
    for (Peer& peer : peers) {
        while (Message* message = peer.inbox->popMessage()) {
            std::string line(reinterpret_cast<const char*>(message->getBufferPointer()),
                             message->getMessageSize());
            if (listening) {
                line = message->getSenderAddress() + ":" +
                       std::to_string(message->getSenderPort()) + ": " + line;
                for (Peer& other : peers) {
                    if (&other != &peer) {
                        sendLine(other.connection, line);
                    }
                }
            }
            std::printf("%s\n", line.c_str());
            delete message;
        }
    }
    std::fflush(stdout);
}

void dropLeavers(std::vector<Peer>& peers) {
    for (auto peer = peers.begin(); peer != peers.end();) {
        if (peer->connection->isAlive()) {
            ++peer;
            continue;
        }
        NetDevice::getInstance()->destroyBiDirectionalConnection(peer->connection);
        peer = peers.erase(peer);
        std::printf("netchat: a peer left (%zu connected)\n", peers.size());
    }
}

// Reads what standard input has; false at its end. Whole lines are sent to every peer.
bool readInput(std::string& pending, std::vector<Peer>& peers) {
    char bytes[4096];
    const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
    if (count <= 0) {
        return count < 0 && !interrupted;  // a signal ends the loop through its own flag
    }
    pending.append(bytes, static_cast<std::size_t>(count));
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        for (Peer& peer : peers) {
            sendLine(peer.connection, pending.substr(0, end));
        }
        pending.erase(0, end + 1);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool listening = argc == 3 && std::strcmp(argv[1], "--listen") == 0;
    const int port = argc == 3 ? std::atoi(argv[2]) : 0;
    if (argc != 3 || port <= 0 || port > 65535) {
        std::fprintf(stderr, "usage: netchat --listen PORT | netchat HOST PORT\n");
        return 2;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;  // no SA_RESTART: the wait for input returns at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    NetDevice* net = NetDevice::getInstance();
    net->initialize();
    std::vector<Peer> peers;  // declared after the device starts, destroyed after it stops
    Arrivals arrivals;
    ListeningConnection* listener = nullptr;
    if (listening) {
        listener = net->createListeningConnection();
        listener->setLocalPort(static_cast<unsigned short>(port));
        listener->registerBiDirectionalConnectionReceiver(&arrivals);
        if (!listener->startListening()) {
            std::fprintf(stderr, "netchat: cannot listen on port %d\n", port);
            net->deinitialize();
            return 1;
        }
        std::printf("netchat: listening on port %d\n", port);
    } else {
        std::string address;
        net->resolveAddress(argv[1], address);
        BiDirectionalConnection* connection = net->createBiDirectionalConnection();
        if (address.empty() || !connection->connect(address.c_str(), port)) {
            std::fprintf(stderr, "netchat: cannot connect to %s:%d\n", argv[1], port);
            net->deinitialize();
            return 1;
        }
        adopt(peers, connection);
        std::printf("netchat: connected to %s:%d\n", address.c_str(), port);
    }
    std::fflush(stdout);

    std::string pending;
    bool inputOpen = true;
    while (inputOpen && !interrupted && (listening || !peers.empty())) {
        while (BiDirectionalConnection* connection = arrivals.popBiDirectionalConnection()) {
            adopt(peers, connection);
            std::printf("netchat: a peer joined (%zu connected)\n", peers.size());
        }
        deliver(peers, listening);
        dropLeavers(peers);
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, inputPollMs) > 0) {
            inputOpen = readInput(pending, peers);
        }
    }
    if (!pending.empty()) {
        for (Peer& peer : peers) {
            sendLine(peer.connection, pending);  // the last line had no newline
        }
    }
    if (!listening && peers.empty()) {
        std::printf("netchat: the other side closed the connection\n");
    }
    net->deinitialize();  // stops listening, then closes every connection
    std::printf("netchat: bye\n");
    return 0;
}
