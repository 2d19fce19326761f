// Connections with nothing to do wait without using the processor. A coarse bound that
// catches a spinning thread, read from the kernel's count of each thread's processor time.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <ravoved/netlib/bidirectionalconnection.h>
#include <ravoved/netlib/bidirectionalconnectionreceiver.h>
#include <ravoved/netlib/listeningconnection.h>
#include <ravoved/netlib/netdevice.h>

#include "netpeers.h"

namespace Mivo {
namespace {

using namespace Testing;

constexpr auto window = 2s;
constexpr double mostOfACore = 0.05;

// Processor time of every thread of the process so far, in clock ticks (user and system).
long processorTicks() {
    long ticks = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The name in parentheses may hold spaces; the fields after it are counted from there.
        const std::size_t end = text.rfind(')');
        if (end == std::string::npos) {
            continue;
        }
        std::istringstream fields(text.substr(end + 2));
        std::string field;
        long user = 0, system = 0;
        for (int index = 3; index <= 15 && fields >> field; ++index) {
            if (index == 14) {
                user = std::stol(field);
            } else if (index == 15) {
                system = std::stol(field);
            }
        }
        ticks += user + system;
    }
    return ticks;
}

// The share of one core the process used while the test thread slept through the window.
double coreShareWhileIdle() {
    const long before = processorTicks();
    std::this_thread::sleep_for(window);
    const long used = processorTicks() - before;
    return static_cast<double>(used) / static_cast<double>(sysconf(_SC_CLK_TCK)) /
           std::chrono::duration<double>(window).count();
}

// Times each thread of the process was put on a processor so far (/proc/self/task/*/schedstat:
// time running, time waiting, slices run), summed: every wake-up is one more.
long processorSlices() {
    long slices = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream schedstat(task.path() / "schedstat");
        long running = 0, waiting = 0, runs = 0;
        if (schedstat >> running >> waiting >> runs) {
            slices += runs;
        }
    }
    return slices;
}

class Idle : public NetTest {
public:
    using NetTest::connectToRawPeer;
    ListeningConnection* listen() {
        ListeningConnection* listening = device_->createListeningConnection();
        port_ = freePort();
        listening->setLocalPort(port_);
        EXPECT_TRUE(listening->startListening());
        return listening;
    }
    std::uint16_t port_ = 0;
};

TEST_F(Idle, WaitingConnectionsAndListenersUseNoProcessor) {
    struct Case {
        const char* name;
        void (*setUp)(Idle& test, std::vector<RawSocket>& peers);
    };
    const Case cases[] = {
        {"a connected connection with a receiver and no traffic",
         [](Idle& test, std::vector<RawSocket>& peers) {
             static CollectingReceiver receiver;
             peers.emplace_back();
             test.connectToRawPeer(peers.back())->registerMessageReceiver(&receiver);
         }},
        {"a connection without message receivers",
         [](Idle& test, std::vector<RawSocket>& peers) {
             peers.emplace_back();
             test.connectToRawPeer(peers.back());
             ASSERT_TRUE(peers.back().sendAll(framed("unread")));
         }},
        {"a listener without connection receivers, a peer waiting",
         [](Idle& test, std::vector<RawSocket>& peers) {
             test.listen();
             peers.push_back(connectRaw(test.port_));
         }},
        {"a peer accepted while no connection receiver is registered",
         [](Idle& test, std::vector<RawSocket>& peers) {
             static BiDirectionalConnectionReceiver receiver;
             ListeningConnection* listening = test.listen();
             listening->registerBiDirectionalConnectionReceiver(&receiver);
             listening->unregisterBiDirectionalConnectionReceiver(&receiver);
             peers.push_back(connectRaw(test.port_));
             ASSERT_TRUE(peers.back().sendAll(framed("unread")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RawSocket> peers;
        c.setUp(*this, peers);
        std::this_thread::sleep_for(quietTime);  // the setting up is done
        EXPECT_LT(coreShareWhileIdle(), mostOfACore);
        device_->destroyAllListeningConnections();
        device_->destroyAllBiDirectionalConnections();
    }
}

// The process's address space in bytes.
double addressSpace() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) {
            return 1024.0 * std::stod(line.substr(7));
        }
    }
    return 0.0;
}

// Waiting threads sleep until there is work: with hundreds of them, a wait with a time limit
// shows as wake-ups every second, beyond those the process had before (other threads of the
// library have timers of their own). Nor do they take memory before their first bytes: a thread
// that allocates gets an allocator arena of its own, tens of megabytes of address space each.
TEST_F(Idle, HundredsOfIdleConnectionsDoNotWakeUp) {
    constexpr int connections = 300;
    constexpr double mostWakeUpsPerConnectionAndSecond = 0.25;
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = files.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    ASSERT_GE(files.rlim_cur, rlim_t{4 * connections + 100}) << "the system allows too few files";
    auto wakeUpsInWindow = [] {
        const long before = processorSlices();
        std::this_thread::sleep_for(window);
        return static_cast<double>(processorSlices() - before);
    };
    const double beforehand = wakeUpsInWindow();
    [[maybe_unused]] const double spaceBefore = addressSpace();
    CollectingReceiver receiver;
    std::vector<RawSocket> peers(connections);
    for (RawSocket& peer : peers) {
        connectToRawPeer(peer)->registerMessageReceiver(&receiver);
    }
    BiDirectionalConnectionReceiver arrivals;
    listen()->registerBiDirectionalConnectionReceiver(&arrivals);
    std::this_thread::sleep_for(quietTime);  // the setting up is done

    const double wakeUps = wakeUpsInWindow() - beforehand;
    EXPECT_LT(wakeUps, mostWakeUpsPerConnectionAndSecond * connections *
                           std::chrono::duration<double>(window).count())
        << "wake-ups of " << connections << " idle connections in " << window.count() << " s";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Stacks of 256 KiB, descriptors and the peers' sockets: well under a GiB.
    constexpr double mostAddressSpace = 1024.0 * 1024.0 * 1024.0;
    EXPECT_LT(addressSpace() - spaceBefore, mostAddressSpace)
        << "address space taken by " << connections << " idle connections";
#endif
}

}  // namespace
}  // namespace Mivo
