/*
 * Checks the network device by comparing its log, line for line, with what each call should
 * report. A call that should do nothing is thus proved by the absence of a line. The device is a
 * single shared instance, so each test destroys the connections it creates and leaves the device
 * deinitialized for the next.
 */
#include <arpa/inet.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ravoved/netlib/bidirectionalconnection.h>
#include <ravoved/netlib/listeningconnection.h>
#include <ravoved/netlib/netdevice.h>

#include "foundation/address.h"
#include "logcapture.h"

namespace Mivo {
namespace {

using Testing::LogCapture;

// Builds the whole log line, newline included, since messages are compared in full. The object is
// used only as a number, so a pointer to a destroyed connection can still be named.
std::string named(const std::string& what, const void* object) {
    return "NetDevice: " + what + " at " + std::to_string(addressAsInt(object)) + "\n";
}

// Seven calls give four lines: the first deinitialize, the repeated initialize and the repeated
// deinitialize stay silent. This relies on the device being uninitialized at the start, the state
// in which the test also leaves it.
TEST(NetDevice, InitializesOnceAndDeinitializesOnlyWhenInitialized) {
    LogCapture log;
    NetDevice* device = NetDevice::getInstance();
    EXPECT_EQ(device, NetDevice::getInstance());
    device->deinitialize();
    device->initialize();
    device->initialize();
    device->deinitialize();
    device->deinitialize();
    device->initialize();
    device->deinitialize();
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"NetDevice: initialized\n", "NetDevice: deinitialized\n",
                                        "NetDevice: initialized\n", "NetDevice: deinitialized\n"}));
}

TEST(NetDevice, CreatesAndDestroysConnectionsOnce) {
    LogCapture log;
    NetDevice* device = NetDevice::getInstance();
    ListeningConnection* listening = device->createListeningConnection();
    BiDirectionalConnection* connection = device->createBiDirectionalConnection();
    ASSERT_NE(listening, nullptr);
    ASSERT_NE(connection, nullptr);
    const std::vector<std::string> created{named("created a listening connection", listening),
                                           named("created a bidirectional connection", connection)};
    EXPECT_EQ(log.messages(), created);

    log.clear();
    device->destroyBiDirectionalConnection(connection);
    // The pointer is stale by now, so the device may compare it with the connections it holds but
    // must not follow it. Finding no match, it logs nothing.
    device->destroyBiDirectionalConnection(connection);
    device->destroyListeningConnection(listening);
    device->destroyListeningConnection(listening);
    // The listening connection adds a line of its own before the device reports it destroyed. Its
    // port reads 0 because none was set.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{named("destroyed bidirectional connection", connection),
                                        "listening connection listening on port 0 destroyed\n",
                                        named("destroyed listening connection", listening)}));
}

TEST(NetDevice, DestroyAllEmptiesTheListsInCreationOrder) {
    NetDevice* device = NetDevice::getInstance();
    std::vector<BiDirectionalConnection*> connections;
    for (int i = 0; i < 3; ++i) {
        connections.push_back(device->createBiDirectionalConnection());
    }
    // Capturing starts after the connections exist, which keeps their creation lines out of the
    // comparison.
    LogCapture log;
    device->destroyAllBiDirectionalConnections();
    // The lists are already empty here, so a second round must add no lines.
    device->destroyAllBiDirectionalConnections();
    std::vector<std::string> expected;
    for (BiDirectionalConnection* connection : connections) {
        expected.push_back(named("destroyed bidirectional connection", connection));
    }
    EXPECT_EQ(log.messages(), expected);
}

TEST(NetDevice, ResolvesAddressesAndNames) {
    struct Case {
        const char* host;
        const char* address;
    };
    const Case cases[] = {{"127.0.0.1", "127.0.0.1"},
                          {"10.20.30.40", "10.20.30.40"},
                          {"localhost", "127.0.0.1"},
                          {"a..b", ""},
                          {"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        LogCapture log;
        // Starts out filled, to show that a failed lookup clears the result instead of leaving the
        // earlier value.
        std::string address = "left over";
        NetDevice::getInstance()->resolveAddress(c.host, address);
        EXPECT_EQ(address, c.address);
        // An empty expected address marks a failure, which logs exactly one line; a lookup that
        // succeeds logs none.
        if (*c.address == '\0') {
            EXPECT_EQ(log.messages(),
                      std::vector<std::string>{std::string("NetDevice: couldn't resolve address ") +
                                               c.host + "\n"});
        } else {
            EXPECT_TRUE(log.messages().empty());
        }
    }
}

TEST(NetDevice, ReportsTheHostsOwnAddresses) {
    // The entry already present must survive in first place, since addresses are appended. Hence
    // at least two entries are expected, and parsing starts at index 1.
    std::vector<std::string> addresses{"kept"};
    NetDevice::getInstance()->getIPAdresses(addresses);
    ASSERT_GE(addresses.size(), 2u);
    EXPECT_EQ(addresses[0], "kept");
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
    for (std::size_t i = 1; i < addresses.size(); ++i) {
        in_addr parsed{};
        // inet_pton returns 1 only for well-formed text of the given family, so an IPv6 address in
        // the list would fail here too.
        EXPECT_EQ(inet_pton(AF_INET, addresses[i].c_str(), &parsed), 1) << addresses[i];
    }
}

}  // namespace
}  // namespace Mivo
