/*
 * Exercises a message's byte buffer and the queue that hands messages to a receiver. The buffer
 * checks track three things together: capacity, used bytes and sender, since growing, replacing
 * and copying treat each of them differently. The queue checks push messages by reference and pop
 * heap copies that the popper must delete. The last one runs two pushing threads against one
 * popping thread.
 */
#include <ravoved/netlib/message.h>
#include <ravoved/netlib/messagereceiver.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace Mivo {
namespace {

// Takes the length from the used size and not the capacity, so spare bytes stay out of
// comparisons: a 100-byte buffer holding "abc" gives three characters. Zero bytes within the body
// are kept.
std::string bodyOf(const Message& message) {
    return std::string(reinterpret_cast<const char*>(message.getBufferPointer()),
                       message.getMessageSize());
}

Message messageWith(const std::string& body, const std::string& address = "",
                    unsigned short port = 0) {
    Message message;
    // The body has to go in before the sender is set, because insert clears both address and port.
    message.insert(body.data(), static_cast<unsigned int>(body.size()));
    message.setSenderAddress(address);
    message.setSenderPort(port);
    return message;
}

TEST(Message, NewMessageHasNothing) {
    Message message;
    EXPECT_EQ(message.getBufferPointer(), nullptr);
    EXPECT_EQ(message.getBufferSize(), 0u);
    EXPECT_EQ(message.getMessageSize(), 0u);
    EXPECT_EQ(message.getSenderAddress(), "");
    EXPECT_EQ(message.getSenderPort(), 0);
}

// Growth allocates twice the total needed, not twice the old capacity: 10 used plus 5 new is 15,
// so the buffer becomes 30.
TEST(Message, AppendDoublesTheNeededSizeWhenTheFreeSpaceIsShort) {
    Message message;
    message.insert("0123456789", 10);
    message.append("abcde", 5);
    EXPECT_EQ(message.getBufferSize(), 30u);
    EXPECT_EQ(message.getMessageSize(), 15u);
    EXPECT_EQ(bodyOf(message), "0123456789abcde");
}

TEST(Message, RepeatedAppendsGrowOnlyWhenFull) {
    // The first append to a bufferless message allocates exactly 4096. The second needs 8192 and
    // doubles that to 16384, which also holds the third and fourth. The fifth needs 20480 and gets
    // 40960, with room left for the sixth.
    const unsigned int capacities[] = {4096, 16384, 16384, 16384, 40960, 40960};
    std::vector<unsigned char> chunk(4096);
    std::string expected;
    Message message;
    for (unsigned int i = 0; i < std::size(capacities); ++i) {
        std::memset(chunk.data(), 'a' + static_cast<int>(i), chunk.size());
        expected.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        message.append(chunk.data(), 4096);
        EXPECT_EQ(message.getBufferSize(), capacities[i]) << "after append " << i + 1;
        EXPECT_EQ(message.getMessageSize(), 4096u * (i + 1));
    }
    EXPECT_EQ(bodyOf(message), expected);
}

// A buffer of zero bytes differs from no buffer: both report size 0, but only the first has a
// non-null pointer.
TEST(Message, AppendOfNothingToANewMessageGivesAnEmptyBuffer) {
    Message message;
    message.append("", 0);
    EXPECT_NE(message.getBufferPointer(), nullptr);
    EXPECT_EQ(message.getBufferSize(), 0u);
    EXPECT_EQ(message.getMessageSize(), 0u);
}

// Setting the capacity leaves all 64 bytes free, so appending 3 and then 1 must not reallocate. A
// pointer taken beforehand therefore stays valid.
TEST(Message, AppendWithinFreeSpaceKeepsTheBuffer) {
    Message message;
    message.setBufferSize(64);
    unsigned char* before = message.getBufferPointer();
    message.append("xyz", 3);
    message.append("w", 1);
    EXPECT_EQ(message.getBufferPointer(), before);
    EXPECT_EQ(message.getBufferSize(), 64u);
    EXPECT_EQ(bodyOf(message), "xyzw");
}

TEST(Message, AppendBeyondWhatAMessageCanHoldChangesNothing) {
    // 2 GiB more than a full buffer: the growth request reads as negative and grows nothing,
    // so the bytes must not be copied either.
    Message message;
    message.insert("0123456789", 10);
    // Only 16 bytes exist behind this pointer, so a copy of the requested length would run far
    // past both source and destination.
    const char source[16] = {};
    message.append(source, 0x80000000u);
    EXPECT_EQ(message.getBufferSize(), 10u);
    EXPECT_EQ(bodyOf(message), "0123456789");
}

TEST(Message, EnlargeBuffer) {
    Message empty;
    // With no buffer yet, even a request for 0 more bytes allocates one. Once a buffer exists, the
    // same request is ignored, as the loop below shows.
    empty.enlargeBuffer(0);
    EXPECT_NE(empty.getBufferPointer(), nullptr);
    EXPECT_EQ(empty.getBufferSize(), 0u);

    Message message = messageWith("0123456789", "10.0.0.1", 99);
    // Follows the same rule as append: (10 + 5) * 2 = 30. The body and the sender move along to
    // the larger buffer.
    message.enlargeBuffer(5);
    EXPECT_EQ(message.getBufferSize(), 30u);
    EXPECT_EQ(bodyOf(message), "0123456789");
    EXPECT_EQ(message.getSenderAddress(), "10.0.0.1");
    EXPECT_EQ(message.getSenderPort(), 99);

    // Read as signed 32-bit numbers these are 0, the lowest negative value and -1, so none of them
    // counts as growth.
    for (unsigned int ignored : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        message.enlargeBuffer(ignored);
        EXPECT_EQ(message.getBufferSize(), 30u) << ignored;
    }
}

// A size beyond the capacity is cut down to it, so a reader trusting the used size never leaves
// the buffer. Asking for 100 of 64 gives 64, and without a buffer the result is 0.
TEST(Message, SetMessageSizeIsLimitedByTheCapacity) {
    struct Case {
        unsigned int capacity;
        unsigned int requested;
        unsigned int expected;
    };
    const Case cases[] = {
        {64, 100, 64}, {64, 10, 10}, {64, 64, 64}, {64, 0xFFFFFFFFu, 64}, {0, 5, 0}};
    for (const Case& c : cases) {
        Message message;
        message.setBufferSize(c.capacity);
        message.setMessageSize(c.requested);
        EXPECT_EQ(message.getMessageSize(), c.expected)
            << c.capacity << " bytes, asked for " << c.requested;
    }
}

// Unlike enlargeBuffer, this discards the body and the sender even when the old body would fit. A
// size of 0 drops the buffer altogether and leaves a null pointer.
TEST(Message, SetBufferSizeStartsAFreshBuffer) {
    Message message = messageWith("hello", "10.0.0.1", 7);
    message.setBufferSize(32);
    EXPECT_NE(message.getBufferPointer(), nullptr);
    EXPECT_EQ(message.getBufferSize(), 32u);
    EXPECT_EQ(message.getMessageSize(), 0u);
    EXPECT_EQ(message.getSenderAddress(), "");
    EXPECT_EQ(message.getSenderPort(), 0);

    message.setBufferSize(0);
    EXPECT_EQ(message.getBufferPointer(), nullptr);
    EXPECT_EQ(message.getBufferSize(), 0u);
}

TEST(Message, InsertClearsTheSenderAndAppendKeepsIt) {
    Message message = messageWith("old", "192.168.1.2", 4000);
    message.append("er", 2);
    EXPECT_EQ(message.getSenderAddress(), "192.168.1.2");
    EXPECT_EQ(message.getSenderPort(), 4000);

    // The append grew the buffer to (3 + 2) * 2 = 10 bytes, enough for these 8, yet the capacity
    // becomes 8: insert replaces the buffer instead of reusing it.
    message.insert("new body", 8);
    EXPECT_EQ(bodyOf(message), "new body");
    EXPECT_EQ(message.getBufferSize(), 8u);
    EXPECT_EQ(message.getSenderAddress(), "");
    EXPECT_EQ(message.getSenderPort(), 0);
}

TEST(Message, CopyTakesTheCapacityTheBodyAndTheSender) {
    Message original;
    original.setBufferSize(100);
    original.append("abc", 3);
    original.setSenderAddress("127.0.0.1");
    original.setSenderPort(1234);

    Message copy(original);
    EXPECT_NE(copy.getBufferPointer(), original.getBufferPointer());
    EXPECT_EQ(copy.getBufferSize(), 100u);
    EXPECT_EQ(bodyOf(copy), "abc");
    EXPECT_EQ(copy.getSenderAddress(), "127.0.0.1");
    EXPECT_EQ(copy.getSenderPort(), 1234);

    // Writing through the original's pointer shows that the copy has bytes of its own.
    original.getBufferPointer()[0] = 'X';
    EXPECT_EQ(bodyOf(copy), "abc");
}

// Copying hangs on the buffer: without one, the sender isn't carried over either.
TEST(Message, CopyOfAMessageWithoutBufferIsEmpty) {
    Message original;
    original.setSenderAddress("127.0.0.1");
    original.setSenderPort(1234);
    Message copy(original);
    EXPECT_EQ(copy.getBufferPointer(), nullptr);
    EXPECT_EQ(copy.getSenderAddress(), "");
    EXPECT_EQ(copy.getSenderPort(), 0);
}

TEST(Message, AssignmentReplacesEverything) {
    Message target = messageWith("target", "10.1.1.1", 11);
    const Message source = messageWith("source!", "10.2.2.2", 22);
    target = source;
    EXPECT_EQ(bodyOf(target), "source!");
    EXPECT_EQ(target.getSenderAddress(), "10.2.2.2");
    EXPECT_EQ(target.getSenderPort(), 22);

    // Assigning a bufferless message must also wipe what the target held, or the old body would
    // remain under a message that should be empty.
    Message bufferless;
    bufferless.setSenderAddress("10.3.3.3");
    target = bufferless;
    EXPECT_EQ(target.getBufferPointer(), nullptr);
    EXPECT_EQ(target.getMessageSize(), 0u);
    EXPECT_EQ(target.getSenderAddress(), "");
    EXPECT_EQ(target.getSenderPort(), 0);
}

// Pops from within the hook, which would deadlock if the push still held a non-recursive queue
// lock. The vector has no lock of its own, so pushes must come from one thread at a time.
class CountingReceiver : public MessageReceiver {
public:
    void receivedMessage() override {
        // The message is already queued, and the queue's lock is free again.
        Message* seen = popMessage();
        ASSERT_NE(seen, nullptr);
        bodies.push_back(bodyOf(*seen));
        delete seen;
    }
    std::vector<std::string> bodies;
};

TEST(MessageReceiver, PopOfAnEmptyQueueGivesNull) {
    MessageReceiver receiver;
    EXPECT_EQ(receiver.popMessage(), nullptr);
}

TEST(MessageReceiver, QueuesIndependentCopiesInArrivalOrder) {
    MessageReceiver receiver;
    Message first = messageWith("first", "10.0.0.1", 1);
    Message second = messageWith("second", "10.0.0.2", 2);
    receiver.pushMessage(first);
    receiver.pushMessage(second);
    // Changing the message after the push must not reach the queued one, which still reads "first"
    // when popped.
    first.insert("changed", 7);

    Message* popped = receiver.popMessage();
    ASSERT_NE(popped, nullptr);
    EXPECT_EQ(bodyOf(*popped), "first");
    EXPECT_EQ(popped->getSenderAddress(), "10.0.0.1");
    EXPECT_EQ(popped->getSenderPort(), 1);
    delete popped;

    popped = receiver.popMessage();
    ASSERT_NE(popped, nullptr);
    EXPECT_EQ(bodyOf(*popped), "second");
    EXPECT_EQ(popped->getSenderPort(), 2);
    delete popped;
    EXPECT_EQ(receiver.popMessage(), nullptr);
}

TEST(MessageReceiver, HookRunsOnceAfterEachPushWithTheMessageQueued) {
    CountingReceiver receiver;
    for (const char* body : {"a", "bb", "ccc"}) {
        Message message = messageWith(body);
        receiver.pushMessage(message);
    }
    // Read straight after the loop without waiting, so the hook has to run inside pushMessage, on
    // the pushing thread.
    EXPECT_EQ(receiver.bodies, (std::vector<std::string>{"a", "bb", "ccc"}));
    EXPECT_EQ(receiver.popMessage(), nullptr);
}

// The receiver owns what is still queued, while a popped message belongs to whoever popped it.
TEST(MessageReceiver, DeletingItDeletesUnpoppedMessages) {
    // A leak here is reported by the sanitizer build.
    auto* receiver = new MessageReceiver;
    for (int i = 0; i < 3; ++i) {
        Message message = messageWith("left behind");
        receiver->pushMessage(message);
    }
    delete receiver;
}

// The sender address carries the producer's name, and each body is that producer's running number.
// Order is promised within one producer only; the two may interleave in any way.
TEST(MessageReceiver, KeepsEachProducersOrderUnderConcurrentPushes) {
    constexpr int perProducer = 2000;
    MessageReceiver receiver;
    auto produce = [&receiver](const std::string& sender) {
        for (int i = 0; i < perProducer; ++i) {
            Message message = messageWith(std::to_string(i), sender);
            receiver.pushMessage(message);
        }
    };
    std::thread one(produce, "one");
    std::thread two(produce, "two");

    // Pop while the producers push; every message is eventually popped, once, in order.
    std::vector<int> next(2, 0);
    // Bounds the loop, so that a lost message fails the counts below instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (next[0] + next[1] < 2 * perProducer && std::chrono::steady_clock::now() < deadline) {
        Message* message = receiver.popMessage();
        // Null means only that the queue is empty right now, as the producers may still be
        // pushing.
        if (message == nullptr) {
            std::this_thread::yield();
            continue;
        }
        // Picks the counter of the message's producer by reference, so the increment moves on the
        // number expected next from that one.
        int& expected = next[message->getSenderAddress() == "one" ? 0 : 1];
        EXPECT_EQ(bodyOf(*message), std::to_string(expected));
        ++expected;
        delete message;
    }
    // Both producers must have finished before an empty queue proves that nothing was duplicated,
    // and before the receiver they push to goes out of scope.
    one.join();
    two.join();
    EXPECT_EQ(receiver.popMessage(), nullptr);
    const int next_one = next[0];
    const int next_two = next[1];
    EXPECT_EQ(next_one, perProducer);
    EXPECT_EQ(next_two, perProducer);
}

}  // namespace
}  // namespace Mivo
