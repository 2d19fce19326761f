// Many connections of the library to the library, each carrying thousands of messages of every
// size from 1 byte to 256 KiB at once; every message is checked by size, content and order as
// it arrives, and afterwards memory, descriptors and threads are back where they started.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/netlib/bidirectionalconnection.h>

#include "traffic.h"

using namespace std::chrono_literals;
using namespace Mivo;
using namespace Mivo::Testing;

namespace {

constexpr int connections = 50;
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer runs this some fifteen times slower; it needs the fifty connections at once,
// not the volume, to see how their threads meet. Smaller messages also keep the byte-by-byte
// checks on the receiving threads short: with 256 KiB ones, fifty checking threads on two
// cores could leave a sender's peer reading nothing for longer than a send may stall.
constexpr std::uint32_t messagesEach = 1000;
constexpr std::size_t largest = 16 * 1024;
#else
constexpr std::uint32_t messagesEach = 2000;
constexpr std::size_t largest = 256 * 1024;
#endif
constexpr std::size_t memoryMargin = 4u << 20;  ///< allocator and runtime bookkeeping
constexpr auto soakLimit = 600s;                ///< far beyond a normal run; a hang ends here

class Soak : public ReliableNetTest {};

TEST_F(Soak, FiftyConnectionsCarryThousandsOfMessagesEachWithNothingLost) {
    auto acceptor = std::make_unique<Acceptor>(largest);
    const std::size_t memoryAtStart = allocatedBytes();
    const std::uint16_t port = listenWith(*acceptor);
    std::vector<BiDirectionalConnection*> senders;
    for (int index = 0; index < connections; ++index) {
        senders.push_back(device_->createBiDirectionalConnection());
        ASSERT_TRUE(senders.back()->connect("127.0.0.1", port));
    }
    ASSERT_TRUE(acceptor->waitForCount(connections, 30s));

    std::atomic<int> failedSends{0};
    std::vector<std::thread> threads;
    for (int index = 0; index < connections; ++index) {
        threads.emplace_back([&, index] {
            const Stream stream(static_cast<std::uint32_t>(index), largest);
            Message introduction = stream.introduction();
            bool ok = senders[static_cast<std::size_t>(index)]->send(introduction);
            for (std::uint32_t k = 1; ok && k <= messagesEach; ++k) {
                Message message = stream.message(k);
                ok = senders[static_cast<std::size_t>(index)]->send(message);
            }
            failedSends += ok ? 0 : 1;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failedSends, 0);

    std::vector<bool> seen(connections, false);
    long checked = 0;
    for (const Acceptor::Accepted& accepted : acceptor->accepted()) {
        EXPECT_TRUE(accepted.inbox->waitFor(messagesEach, soakLimit));
        EXPECT_EQ(accepted.inbox->faults(), 0) << accepted.inbox->firstFault();
        EXPECT_EQ(accepted.inbox->checked(), messagesEach);
        checked += accepted.inbox->checked();
        const long stream = accepted.inbox->stream();
        ASSERT_TRUE(stream >= 0 && stream < connections);
        EXPECT_FALSE(seen[static_cast<std::size_t>(stream)]) << "stream " << stream << " twice";
        seen[static_cast<std::size_t>(stream)] = true;
    }
    EXPECT_EQ(checked, long{connections} * messagesEach);
    std::printf("soak: %d connections, %ld messages checked, none lost\n", connections, checked);

    expectResourcesReturned();
    acceptor.reset();
    EXPECT_LT(allocatedBytes(), memoryAtStart + memoryMargin)
        << allocatedBytes() << " bytes allocated, " << memoryAtStart << " at the start";
}

}  // namespace
