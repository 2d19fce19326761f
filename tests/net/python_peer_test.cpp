// The wire protocol against a peer written apart from the library: Python 3 with nothing but
// its socket module, in both directions, byte for byte.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/netlib/bidirectionalconnection.h>
#include <ravoved/netlib/bidirectionalconnectionreceiver.h>
#include <ravoved/netlib/listeningconnection.h>
#include <ravoved/netlib/netdevice.h>

#include "netpeers.h"

namespace Mivo {
namespace {

using namespace Testing;

// Zero must stay first, because the receiving test skips it with begin() + 1. The rest cover tiny
// bodies, both sides of 4096, and bodies of 1 MiB and 16 MiB that arrive in many pieces.
const std::vector<std::uint32_t> everySize = {0, 1, 3, 4095, 4096, 4097, 1u << 20, 16u << 20};

// The peer. Body byte i of a message of n bytes is (7 i + n) mod 256 in both directions.
constexpr const char* peerScript = R"(
import socket, struct, sys, time

def body(n):
    cycle = bytes((7 * i + n) & 0xFF for i in range(256))
    return (cycle * (n // 256 + 1))[:n]

def read_exactly(sock, count):
    data = bytearray()
    while len(data) < count:
        piece = sock.recv(min(1 << 20, count - len(data)))
        if not piece:
            break
        data += piece
    return bytes(data)

mode, port = sys.argv[1], int(sys.argv[2])
sizes = [int(n) for n in sys.argv[3].split(",")]
if mode == "receive":
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print(server.getsockname()[1], flush=True)
    peer, _ = server.accept()
    for n in sizes:
        if n == 0:
            continue  # an empty message puts nothing on the wire
        header = read_exactly(peer, 4)
        data = read_exactly(peer, n)
        good = header == struct.pack(">I", n) and data == body(n)
        print(("ok " if good else "wrong ") + str(n), flush=True)
    peer.settimeout(0.3)
    try:
        rest = peer.recv(1)
    except socket.timeout:
        rest = b""
    print("nothing more" if not rest else "more bytes", flush=True)
    peer.close()
else:
    peer = socket.create_connection(("127.0.0.1", port))
    peer.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    for n in sizes:
        peer.sendall(struct.pack(">I", n) + body(n))
    if mode == "send in pieces":
        message = struct.pack(">I", 5000) + body(5000)
        for piece in [message[0:1], message[1:3], message[3:4], message[4:1000], message[1000:]]:
            peer.sendall(piece)
            time.sleep(0.05)
    elif mode == "close mid-body":
        peer.sendall(struct.pack(">I", 100) + body(100)[:10])
        time.sleep(0.2)
    print("sent", flush=True)
    time.sleep(0.2)
    peer.close()
)";

std::string joined(const std::vector<std::uint32_t>& numbers) {
    std::string text;
    for (std::uint32_t n : numbers) {
        // The text is empty just before the first number, so {3, 0, 4} becomes "3,0,4", the form
        // the script splits.
        text += (text.empty() ? "" : ",") + std::to_string(n);
    }
    return text;
}

// Has to follow the same rule as body() in the script: for n = 3 the bytes are 3, 10 and 17.
// Adding n makes bodies of nearby lengths differ from their first byte.
std::string bodyOfSize(std::uint32_t n) {
    std::string bytes(n, '\0');
    for (std::uint32_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>((7 * i + n) & 0xFF);
    }
    return bytes;
}

// Runs the peer; its lines of output come back one at a time.
class PythonPeer {
public:
    PythonPeer(const std::string& mode, std::uint16_t port,
               const std::vector<std::uint32_t>& sizes) {
        const std::string script = temporaryScript();
        // The quotes keep a mode with spaces, such as "send in pieces", a single argument. In
        // "receive" mode the port is passed but not used, as the script picks its own.
        const std::string command =
            "python3 " + script + " '" + mode + "' " + std::to_string(port) + " " + joined(sizes);
        output_ = popen(command.c_str(), "r");
    }
    ~PythonPeer() {
        if (output_ != nullptr) {
            // Waits for the script to exit, so its file is removed only after it has finished.
            pclose(output_);
        }
        std::remove(scriptPath().c_str());
    }
    // Tells only that the shell was launched; a python3 that cannot run shows up as an empty first
    // line().
    bool started() const { return output_ != nullptr; }
    // Blocks until the script prints a line or ends, and gives an empty string at the end of its
    // output. The script flushes each line, since output to a pipe would otherwise be held back.
    std::string line() {
        char text[256] = {};
        if (output_ == nullptr || std::fgets(text, sizeof text, output_) == nullptr) {
            return "";
        }
        std::string read = text;
        if (!read.empty() && read.back() == '\n') {
            read.pop_back();
        }
        return read;
    }

private:
    static std::string scriptPath() {
        // The process id keeps test processes running side by side apart. Within one process the
        // name is the same each time, so only one PythonPeer may exist at a time.
        return ::testing::TempDir() + "ravoved_peer_" + std::to_string(getpid()) + ".py";
    }
    static std::string temporaryScript() {
        const std::string path = scriptPath();
        if (std::FILE* file = std::fopen(path.c_str(), "w")) {
            std::fputs(peerScript, file);
            std::fclose(file);
        }
        return path;
    }

    std::FILE* output_ = nullptr;
};

// Passes each accepted connection straight on to one message receiver, which it does not own and
// which must outlive the connections.
class KeepingReceiver : public BiDirectionalConnectionReceiver {
public:
    explicit KeepingReceiver(MessageReceiver* messages) : messages_(messages) {}
    void receivedConnection() override {
        popBiDirectionalConnection()->registerMessageReceiver(messages_);
    }

private:
    MessageReceiver* messages_;
};

class PythonPeers : public NetTest {
protected:
    // A listening connection whose peers' messages all arrive in messages_; its port.
    std::uint16_t listen() {
        ListeningConnection* listening = device_->createListeningConnection();
        const std::uint16_t port = freePort();
        listening->setLocalPort(port);
        EXPECT_TRUE(listening->startListening());
        // Registered before the port is returned, so a peer started with that port finds the
        // receiver in place.
        listening->registerBiDirectionalConnectionReceiver(&keeping_);
        return port;
    }
    // Matches on the ending because a log line begins with the connection's address, which the
    // test does not know for an accepted peer. Gives the first match, or an empty string if there
    // is none.
    std::string logged(const std::string& rest) {
        for (const std::string& message : log_.messages()) {
            // Checked first, since the subtraction below would wrap round for a message shorter
            // than rest.
            if (message.size() >= rest.size() &&
                message.compare(message.size() - rest.size(), rest.size(), rest) == 0) {
                return message;
            }
        }
        return "";
    }

    CollectingReceiver messages_;
    KeepingReceiver keeping_{&messages_};
};

TEST_F(PythonPeers, TheLibrarySendsEverySizeByteForByte) {
    PythonPeer peer("receive", 0, everySize);
    ASSERT_TRUE(peer.started());
    // The script prints its port once it is listening, so reading the line also orders the connect
    // after the listen. The leading "0" turns an empty line into 0, which the next check reports,
    // where stoi alone would throw.
    const int port = std::stoi("0" + peer.line());
    ASSERT_GT(port, 0);
    BiDirectionalConnection* connection = device_->createBiDirectionalConnection();
    ASSERT_TRUE(connection->connect("127.0.0.1", static_cast<unsigned short>(port)));
    for (std::uint32_t n : everySize) {
        Message message = messageOf(bodyOfSize(n));
        // Size 0 is sent as well and must succeed, though the script expects no bytes for it.
        EXPECT_TRUE(connection->send(message)) << n;
    }
    for (std::uint32_t n : everySize) {
        // The script skips size 0 without printing, so waiting for a line here would put the
        // checks out of step.
        if (n != 0) {
            EXPECT_EQ(peer.line(), "ok " + std::to_string(n));
        }
    }
    // The script waits 0.3 seconds for a further byte after the last body, which shows that
    // nothing trails the messages.
    EXPECT_EQ(peer.line(), "nothing more");
}

TEST_F(PythonPeers, TheLibraryReceivesEverySizeByteForByte) {
    struct Case {
        const char* mode;
        std::vector<std::string> extra;  ///< bodies after the sizes
        const char* end;                 ///< the connection's last message but one
    };
    const std::vector<std::uint32_t> sent(everySize.begin() + 1,
                                          everySize.end());  // 0 is no length
    // "send in pieces" splits a message inside its header and inside its body, and it must still
    // arrive whole. "close mid-body" announces 100 bytes and sends 10, so that message is not
    // among the extras and the connection ends with an error. The endings are compared with the
    // log as they stand, so they must match the library's text letter for letter.
    const Case cases[] = {
        {"send", {}, " was remotely closed\n"},
        {"send in pieces", {bodyOfSize(5000)}, " was remotely closed\n"},
        {"close mid-body", {}, " couldn't receive a message due to unkown error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Otherwise logged() would find the previous case's thread ending and the wait below would
        // pass at once.
        log_.clear();
        const std::uint16_t port = listen();
        PythonPeer peer(c.mode, port, sent);
        ASSERT_TRUE(peer.started());
        EXPECT_EQ(peer.line(), "sent");
        const int expected = static_cast<int>(sent.size() + c.extra.size());
        ASSERT_TRUE(messages_.waitFor(expected));
        // The arrival count runs on from earlier cases, so it is the end of the receiving thread
        // that shows this connection has nothing more to deliver.
        ASSERT_TRUE(eventually([&] { return !logged(" terminated receiving thread\n").empty(); }));
        std::vector<std::string> wanted;
        for (std::uint32_t n : sent) {
            wanted.push_back(bodyOfSize(n));
        }
        wanted.insert(wanted.end(), c.extra.begin(), c.extra.end());
        // Empties the queue, so the next case starts with none of these messages.
        const std::vector<Message> got = messages_.messages();
        ASSERT_EQ(got.size(), wanted.size());
        for (std::size_t index = 0; index < got.size(); ++index) {
            // Compared inside EXPECT_TRUE so that a mismatch does not print bodies of up to 16
            // MiB.
            EXPECT_TRUE(bodyOf(got[index]) == wanted[index]) << "message " << index;
            EXPECT_EQ(got[index].getBufferSize(), wanted[index].size());
            EXPECT_EQ(got[index].getSenderAddress(), "127.0.0.1");
        }
        EXPECT_FALSE(logged(c.end).empty());
        // The listener goes first, so no new connection can be accepted while the existing ones
        // are destroyed.
        device_->destroyAllListeningConnections();
        device_->destroyAllBiDirectionalConnections();
    }
}

TEST_F(PythonPeers, ALengthOfZeroFromThePeerEndsTheConnection) {
    const std::uint16_t port = listen();
    // In "send" mode the 0 does go out, as a header of four zero bytes with no body, between a
    // message of 3 bytes and one of 4.
    PythonPeer peer("send", port, {3, 0, 4});
    ASSERT_TRUE(peer.started());
    EXPECT_EQ(peer.line(), "sent");
    ASSERT_TRUE(eventually([&] { return !logged(" terminated receiving thread\n").empty(); }));
    EXPECT_FALSE(logged(" received message with invalid length\n").empty());
    // The message before the zero length is kept, and the one after it is never delivered.
    EXPECT_EQ(messages_.bodies(), std::vector<std::string>{bodyOfSize(3)});
}

}  // namespace
}  // namespace Mivo
