/*
 * Runs one connection of the library against a plain socket and checks both directions byte for
 * byte: a message travels as a four-byte length, highest byte first, followed by its body. For
 * sending, the file defines its own sendmsg(), which the library's calls reach first; two
 * thread-local settings let a test record or shorten those calls, and each test sets them just
 * before send() and resets them right after. For receiving, the peer writes prepared bytes and the
 * test compares the delivered bodies, the connection's log and whether it is still alive. The
 * cases cover split, joined, invalid, unfinished and unaffordable messages.
 */
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/netlib/bidirectionalconnection.h>
#include <ravoved/netlib/netdevice.h>

#include "netpeers.h"

namespace {

// Every sendmsg() of the library goes through here on its way to the real one, so a test can
// see how a message is cut into writes (recorded on the test's own thread only) and can make
// the socket take fewer bytes per call than asked.
struct SendCall {
    std::size_t length;
    int flags;
};
// Points to a vector owned by the running test, or is null while nothing is recorded. It must be
// null again before that vector goes out of scope.
thread_local std::vector<SendCall>* recorded_sends = nullptr;
thread_local std::size_t most_bytes_per_send = 0;

using SendMessageFunction = ssize_t (*)(int, const msghdr*, int);

// RTLD_NEXT finds the next definition after this program's own one; calling sendmsg() by name from
// the wrapper would only call the wrapper again. The lookup runs once, on first use.
SendMessageFunction realSendMessage() {
    static const SendMessageFunction real = [] {
        void* found = dlsym(RTLD_NEXT, "sendmsg");
        SendMessageFunction function = nullptr;
        // Copies the bits of the pointer because C++ does not guarantee a cast from an object
        // pointer to a function pointer.
        std::memcpy(&function, &found, sizeof function);
        return function;
    }();
    return real;
}

// The pieces of a message, cut down to at most limit bytes in all (0: no limit).
std::vector<iovec> limitedPieces(const msghdr* message, std::size_t limit) {
    // Only the descriptors are copied, not the bytes they point to, so the caller's array keeps
    // its lengths.
    std::vector<iovec> pieces(message->msg_iov, message->msg_iov + message->msg_iovlen);
    if (limit == 0) {
        return pieces;
    }
    // Earlier pieces use up the limit first. With a limit of 3, pieces of 4 and 5000 bytes become
    // 3 and 0; a following call with 1 and 5000 left becomes 1 and 2. Pieces cut to 0 stay in the
    // list, so their number is unchanged.
    for (iovec& piece : pieces) {
        piece.iov_len = std::min(piece.iov_len, limit);
        limit -= piece.iov_len;
    }
    return pieces;
}

}  // namespace

// C linkage gives this the very symbol the library calls. A shortened call returns the smaller
// count of the real function, just as a full socket would, so the caller has to continue from
// there.
extern "C" ssize_t sendmsg(int fd, const msghdr* message, int flags) {
    std::vector<iovec> pieces = limitedPieces(message, most_bytes_per_send);
    if (recorded_sends != nullptr) {
        std::size_t length = 0;
        for (const iovec& piece : pieces) {
            length += piece.iov_len;
        }
        // Records the length asked for after the cut, not the count the kernel then accepts.
        recorded_sends->push_back({length, flags});
    }
    // The copy keeps the address, control data and piece count of the original; only the array
    // pointer changes, and the count still fits because no piece was dropped.
    msghdr limited = *message;
    limited.msg_iov = pieces.data();
    return realSendMessage()(fd, &limited, flags);
}

namespace Mivo {
namespace {

using namespace Testing;

// The pattern repeats every 23 bytes, so a block shifted by a power of two shows up as a
// difference: byte 0 is 'a', but byte 2048 is 'b', as 2048 % 23 is 1.
std::string bytesOf(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>('a' + i % 23);
    }
    return bytes;
}

class Wire : public NetTest {
protected:
    // The log messages of one connection, without their prefix.
    std::vector<std::string> logOf(const BiDirectionalConnection* connection) {
        const std::string prefix = connectionLog(connection, "");
        std::vector<std::string> rests;
        for (const std::string& message : log_.messages()) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // test for the prefix.
            if (message.rfind(prefix, 0) == 0) {
                rests.push_back(message.substr(prefix.size()));
            }
        }
        return rests;
    }
};

TEST_F(Wire, SendWritesTheHeaderAndTheBodyInOneCall) {
    struct Case {
        std::size_t body;
        std::vector<std::size_t> writes;
    };
    // Each expected write is the body plus the 4 header bytes, such as 2048 + 4 = 2052. A list
    // with one entry also demands that there is only one call.
    const Case cases[] = {{1, {5}}, {3, {7}}, {2048, {2052}}, {4096, {4100}}, {5000, {5004}}};
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string body = bytesOf(c.body);
        Message message = messageOf(body);
        std::vector<SendCall> calls;
        recorded_sends = &calls;
        // A failed EXPECT lets the test go on, so the reset on the next line is reached in that
        // case too.
        EXPECT_TRUE(connection->send(message));
        recorded_sends = nullptr;

        std::vector<std::size_t> lengths;
        for (const SendCall& call : calls) {
            lengths.push_back(call.length);
            EXPECT_NE(call.flags & MSG_NOSIGNAL, 0) << "a vanished peer would raise SIGPIPE";
        }
        EXPECT_EQ(lengths, c.writes);
        // Reading the whole message also empties the socket, so the next case starts at a message
        // boundary.
        EXPECT_EQ(peer.readUpTo(4 + c.body), framed(body));
    }
}

TEST_F(Wire, AbcTravelsAsSevenBytes) {
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    Message message = messageOf("abc");
    ASSERT_TRUE(connection->send(message));
    // The explicit length is needed because the text starts with zero bytes. The literal is in two
    // parts since "\x03abc" would read the letters as further hex digits.
    EXPECT_EQ(peer.readUpTo(7), std::string("\x00\x00\x00\x03"
                                            "abc",
                                            7));
}

TEST_F(Wire, SendCompletesHeaderAndBodyWhenTheSocketTakesFewBytesPerCall) {
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    const std::string body = bytesOf(5000);
    Message message = messageOf(body);
    // Three is less than the header's 4 bytes, so even the header is split; 5004 bytes then need
    // at least 1668 calls.
    most_bytes_per_send = 3;
    const bool sent = connection->send(message);
    most_bytes_per_send = 0;
    EXPECT_TRUE(sent);
    EXPECT_EQ(peer.readUpTo(5004), framed(body));
}

TEST_F(Wire, EmptyMessageSendsNothing) {
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    Message empty;
    Message bufferButNoBody;
    bufferButNoBody.setBufferSize(16);
    EXPECT_TRUE(connection->send(empty));
    EXPECT_TRUE(connection->send(bufferButNoBody));
    Message next = messageOf("x");
    EXPECT_TRUE(connection->send(next));
    // Had either empty message been sent, even as a bare header, its bytes would come before those
    // of "x" and the comparison would fail.
    EXPECT_EQ(peer.readUpTo(5), framed("x"));
}

// What a peer feeds the receiving side, piece by piece with pauses, and how it must end.
struct Feed {
    const char* name;
    std::vector<std::string> pieces;
    // Whether the peer closes its socket after the last piece.
    bool close_after;
    std::vector<std::string> delivered;
    std::vector<std::string> log;  // the connection's messages after its prefix
    // If false, the connection must end by itself, and the peer must see that close unless it
    // closed first.
    bool alive_after;
};

std::vector<Feed> feeds() {
    const std::string terminated = " terminated receiving thread\n";
    const std::string invalid = " received message with invalid length\n";
    // Which text is expected depends on where the stream stops: before a header is complete it
    // counts as a remote close, but once a body was announced it counts as a failed receive.
    const std::string closed = " was remotely closed\n";
    const std::string failed = " couldn't receive a message due to unkown error\n";
    const std::string longBody = bytesOf(200000);
    return {
        {"header split over passes",
         {std::string(2, '\0'), std::string(1, '\0'),
          "\x03"
          "abc"},
         false,
         {"abc"},
         {},
         true},
        {"header byte by byte, then more",
         {std::string(1, '\0'), std::string(1, '\0'), std::string(1, '\0'), "\x02",
          "hi" + framed("there")},
         false,
         {"hi", "there"},
         {},
         true},
        {"body in many pieces",
         {header(10), "0", "12", "3", "456", "7", "8", "9"},
         false,
         {"0123456789"},
         {},
         true},
        {"several messages in one write",
         {framed("a") + framed("bc") + framed("def")},
         false,
         {"a", "bc", "def"},
         {},
         true},
        {"length 0", {header(0) + "abc"}, false, {}, {invalid, terminated}, false},
        {"length 2^31", {header(0x80000000u) + "abc"}, false, {}, {invalid, terminated}, false},
        {"length 2^32 - 1", {header(0xFFFFFFFFu)}, false, {}, {invalid, terminated}, false},
        {"valid message, then length 0",
         {framed("ok"), header(0)},
         false,
         {"ok"},
         {invalid, terminated},
         false},
        {"close before anything", {}, true, {}, {closed, terminated}, false},
        {"close after a message", {framed("last")}, true, {"last"}, {closed, terminated}, false},
        {"close in the middle of a header",
         {std::string(2, '\0')},
         true,
         {},
         {closed, terminated},
         false},
        {"close in the middle of a body",
         {header(5) + "ab"},
         true,
         {},
         {failed, terminated},
         false},
        // A long body's rest is waited for whole: the wait must still end for the rest, for
        // a short message after it, and for a close before the rest.
        {"long body in two halves, then a short message",
         {header(200000) + longBody.substr(0, 100000), longBody.substr(100000), framed("after")},
         false,
         {longBody, "after"},
         {},
         true},
        {"close in the middle of a long body",
         {header(200000) + longBody.substr(0, 70000)},
         true,
         {},
         {failed, terminated},
         false},
    };
}

TEST_F(Wire, ReceivingSideCutsTheStreamIntoMessagesAndEndsOnBadInput) {
    for (const Feed& feed : feeds()) {
        SCOPED_TRACE(feed.name);
        // All feeds share the log of the fixture, so it is emptied before each new connection
        // writes to it.
        log_.clear();
        RawSocket peer;
        BiDirectionalConnection* connection = connectToRawPeer(peer);
        CollectingReceiver receiver;
        connection->registerMessageReceiver(&receiver);
        for (const std::string& piece : feed.pieces) {
            ASSERT_TRUE(peer.sendAll(piece));
            // Without the pause TCP could join the pieces, and the receiving side would not see
            // the splits.
            std::this_thread::sleep_for(20ms);
        }
        if (feed.close_after) {
            peer.close();
        }

        const int expected = static_cast<int>(feed.delivered.size());
        if (feed.alive_after) {
            EXPECT_TRUE(receiver.waitFor(expected));
            // Leaves time for a surplus message or a late termination to show before the checks
            // below.
            std::this_thread::sleep_for(quietTime);
            EXPECT_TRUE(connection->isAlive());
        } else {
            EXPECT_TRUE(eventually([&] { return !connection->isAlive(); }));
            if (!feed.close_after) {
                EXPECT_TRUE(peer.seesClose()) << "the library must close its end";
            }
        }
        EXPECT_EQ(receiver.bodies(), feed.delivered);
        std::vector<std::string> log = logOf(connection);
        log.erase(log.begin());  // " connected to ..."
        EXPECT_EQ(log, feed.log);
        // The connection holds a pointer to this round's receiver, so it is destroyed before the
        // receiver goes out of scope.
        device_->destroyBiDirectionalConnection(connection);
    }
}

TEST_F(Wire, DeliveredMessagesCarryTheRemoteAddressAndPort) {
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    CollectingReceiver receiver;
    connection->registerMessageReceiver(&receiver);
    ASSERT_TRUE(peer.sendAll(framed("one") + framed("two")));
    ASSERT_TRUE(receiver.waitFor(2));
    for (const Message& message : receiver.messages()) {
        EXPECT_EQ(message.getSenderAddress(), "127.0.0.1");
        // The connection was made outwards to the fixture's listener, so the remote port is the
        // listener's.
        EXPECT_EQ(message.getSenderPort(), listener_.port());
    }
}

TEST_F(Wire, BytesWaitInTheSocketUntilTheFirstReceiverRegisters) {
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    ASSERT_TRUE(peer.sendAll(framed("early") + framed("bird")));
    // Gives the library time to read too early; messages taken now would have no receiver and be
    // missing below.
    std::this_thread::sleep_for(quietTime);

    CollectingReceiver receiver;
    connection->registerMessageReceiver(&receiver);
    ASSERT_TRUE(receiver.waitFor(2));
    EXPECT_EQ(receiver.bodies(), (std::vector<std::string>{"early", "bird"}));
}

TEST_F(Wire, HugeValidLengthThatNeverCompletesDeliversNothing) {
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    CollectingReceiver receiver;
    connection->registerMessageReceiver(&receiver);
    // Announces 2^31 - 1 bytes, the largest length not refused as invalid, and sends 100000 of
    // them.
    ASSERT_TRUE(peer.sendAll(header(0x7FFFFFFFu) + bytesOf(100000)));
    std::this_thread::sleep_for(quietTime);
    EXPECT_TRUE(connection->isAlive());
    EXPECT_EQ(receiver.arrivals(), 0);
    // The receiving side is still waiting for the rest of the body here, so this also shows that
    // disconnecting ends such a wait.
    connection->disconnect();
    EXPECT_FALSE(connection->isAlive());
    EXPECT_TRUE(peer.seesClose());
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Sanitizers reserve far more address space than any limit this test could set.
TEST_F(Wire, LengthThatCannotBeAllocatedEndsTheConnection) {
    RawSocket peer;
    BiDirectionalConnection* connection = connectToRawPeer(peer);
    CollectingReceiver receiver;
    connection->registerMessageReceiver(&receiver);

    // Room for what the process uses now, and far less than the 2 GiB announced.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    rlimit tight = before;
    FILE* status = std::fopen("/proc/self/statm", "r");
    ASSERT_NE(status, nullptr);
    unsigned long pages = 0;
    ASSERT_EQ(std::fscanf(status, "%lu", &pages), 1);
    std::fclose(status);
    // The first number in statm is the total address space in pages. Adding 512 MiB leaves room
    // for ordinary allocations but not for the announced body. Only the soft limit changes, so it
    // can be raised again afterwards.
    tight.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (512ul << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);

    ASSERT_TRUE(peer.sendAll(header(0x7FFFFFFFu) + "abc"));
    // The outcome is kept and checked only after the old limit is back, so that the checks
    // themselves do not run short of memory.
    const bool ended = eventually([&] { return !connection->isAlive(); });
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);

    EXPECT_TRUE(ended);
    // A body that cannot be allocated is expected to end the connection with the same message as
    // an invalid length.
    EXPECT_TRUE(
        log_.contains(connectionLog(connection, " received message with invalid length\n")));
    EXPECT_EQ(receiver.arrivals(), 0);
}
#endif

}  // namespace
}  // namespace Mivo
