// A terminal chat, one message per line: netchat --listen PORT, or netchat HOST PORT. Ctrl-D or
// Ctrl-C ends it. The listener passes lines on to every peer; connection threads only fill queues.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <ravoved/ravoved.h>

using namespace Mivo;
volatile std::sig_atomic_t interrupted = 0;

void sendToAll(std::vector<BiDirectionalConnection*>& peers, const std::string& line) {
    Message message;
    message.insert(line.data(), static_cast<unsigned int>(line.size()));
    for (BiDirectionalConnection* peer : peers) {
        peer->send(message);  // a failure disconnects it, and the loop then drops it
    }
}

int main(int argc, char** argv) {
    const bool listening = argc == 3 && std::string(argv[1]) == "--listen";
    const int port = argc == 3 ? std::atoi(argv[2]) : 0;
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "usage: netchat --listen PORT | netchat HOST PORT\n");
        return 2;
    }
    std::signal(SIGINT, [](int) { interrupted = 1; });  // poll() then returns at once
    NetDevice* net = NetDevice::getInstance();
    net->initialize();
    MessageReceiver inbox;                        // every peer's messages; outlives the connections
    BiDirectionalConnectionReceiver arrivals;     // peers the listener accepted
    std::vector<BiDirectionalConnection*> peers;  // owned by the network device
    const std::string where = (listening ? "port " : std::string(argv[1]) + ":") + argv[2];
    bool started = false;
    if (listening) {
        ListeningConnection* listener = net->createListeningConnection();
        listener->setLocalPort(static_cast<unsigned short>(port));
        listener->registerBiDirectionalConnectionReceiver(&arrivals);
        started = listener->startListening();
    } else {
        std::string address;
        net->resolveAddress(argv[1], address);
        peers.push_back(net->createBiDirectionalConnection());
        peers.back()->registerMessageReceiver(&inbox);  // reading starts once connected
        started = !address.empty() && peers.back()->connect(address.c_str(), port);
    }
    if (!started) {
        std::fprintf(stderr, "netchat: cannot %s %s\n", listening ? "listen on" : "connect to",
                     where.c_str());
        net->deinitialize();
        return 1;
    }
    std::printf("netchat: %s %s\n", listening ? "listening on" : "connected to", where.c_str());
    std::string typed;
    for (bool open = true; open && !interrupted && (listening || !peers.empty());) {
        while (BiDirectionalConnection* peer = arrivals.popBiDirectionalConnection()) {
            peers.push_back(peer);
            peer->registerMessageReceiver(&inbox);
            std::printf("netchat: a peer joined (%zu connected)\n", peers.size());
        }
        while (Message* message = inbox.popMessage()) {
            std::string line(reinterpret_cast<const char*>(message->getBufferPointer()),
                             message->getMessageSize());
            if (listening) {
                line = message->getSenderAddress() + ":" +
                       std::to_string(message->getSenderPort()) + ": " + line;
                sendToAll(peers, line);
            }
            std::printf("%s\n", line.c_str());
            delete message;  // popped messages are ours
        }
        for (std::size_t i = peers.size(); i-- > 0;) {
            if (!peers[i]->isAlive()) {
                net->destroyBiDirectionalConnection(peers[i]);
                peers.erase(peers.begin() + static_cast<long>(i));
                std::printf("netchat: a peer left (%zu connected)\n", peers.size());
            }
        }
        std::fflush(stdout);
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        char in[4096];
        const ssize_t count = poll(&input, 1, 50) > 0 ? read(STDIN_FILENO, in, sizeof in) : -1;
        open = count != 0;  // 0: the end of the input; a last line without a newline goes too
        typed.append(in, count > 0 ? static_cast<std::size_t>(count) : 0)
            .append(open || typed.empty() ? "" : "\n");
        for (std::size_t end; (end = typed.find('\n')) != std::string::npos;
             typed.erase(0, end + 1)) {
            sendToAll(peers, typed.substr(0, end));
        }
    }
    std::fputs(!listening && peers.empty() ? "netchat: the listener has gone\n" : "", stdout);
    net->deinitialize();  // stops listening, then closes every connection
    std::printf("netchat: bye\n");
    return 0;
}
