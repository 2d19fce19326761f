// Message rate, round trip and throughput of the library's connections over 127.0.0.1, each next
// to a bare blocking-socket loop doing the same work in the same run; the processor share of
// idle connections, and how long disconnecting an idle connection takes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include <ravoved/netlib/bidirectionalconnection.h>
#include <ravoved/netlib/bidirectionalconnectionreceiver.h>
#include <ravoved/netlib/listeningconnection.h>
#include <ravoved/netlib/messagereceiver.h>
#include <ravoved/netlib/netdevice.h>

namespace {

using Mivo::BiDirectionalConnection;
using Mivo::Message;

constexpr std::uint32_t smallMessage = 64;
constexpr std::uint32_t largeMessage = 1u << 20;
constexpr int smallBatch = 100;  // messages sent before waiting, per iteration
constexpr int largeBatch = 8;
constexpr auto idleWindow = std::chrono::seconds(2);

// Counts arrivals and wakes the waiting thread once the count it waits for is reached; the
// messages themselves are thrown away.
class CountingReceiver : public Mivo::MessageReceiver {
public:
    void receivedMessage() override {
        delete popMessage();
        arrivals_.fetch_add(1, std::memory_order_release);
        arrivals_.notify_all();
    }
    void waitFor(long count) {
        for (long seen = arrivals_.load(std::memory_order_acquire); seen < count;
             seen = arrivals_.load(std::memory_order_acquire)) {
            arrivals_.wait(seen);
        }
    }

private:
    std::atomic<long> arrivals_{0};
};

class AcceptingReceiver : public Mivo::BiDirectionalConnectionReceiver {
public:
    void receivedConnection() override {
        std::lock_guard<std::mutex> guard(mutex_);
        accepted_ = popBiDirectionalConnection();
        arrived_.notify_all();
    }
    BiDirectionalConnection* wait() {
        std::unique_lock<std::mutex> guard(mutex_);
        arrived_.wait(guard, [&] { return accepted_ != nullptr; });
        return std::exchange(accepted_, nullptr);
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    BiDirectionalConnection* accepted_ = nullptr;
};

// A port the system chose a moment ago and that is free again.
std::uint16_t freePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// Client connections and the server sides they were accepted as; the first pair has counting
// receivers at both ends, every other pair a receiver that only keeps its connection reading.
struct LibraryPairs {
    explicit LibraryPairs(int count) {
        Mivo::NetDevice* device = Mivo::NetDevice::getInstance();
        device->initialize();
        Mivo::ListeningConnection* listening = device->createListeningConnection();
        AcceptingReceiver accepting;
        listening->registerBiDirectionalConnectionReceiver(&accepting);
        for (int attempt = 0; attempt < 5 && !listening->isAlive(); ++attempt) {
            listening->setLocalPort(freePort());
            listening->startListening();
        }
        for (int index = 0; index < count; ++index) {
            BiDirectionalConnection* client_side = device->createBiDirectionalConnection();
            client_side->registerMessageReceiver(index == 0 ? &at_client : &unused);
            client_side->connect("127.0.0.1", listening->getLocalPort());
            BiDirectionalConnection* server_side = accepting.wait();
            server_side->registerMessageReceiver(index == 0 ? &at_server : &unused);
            if (index == 0) {
                client = client_side;
                server = server_side;
            }
            others.push_back(client_side);
        }
        // Its accept loop would add its own passes to the idle measurement.
        device->destroyListeningConnection(listening);
    }
    ~LibraryPairs() { Mivo::NetDevice::getInstance()->deinitialize(); }

    BiDirectionalConnection* client = nullptr;
    BiDirectionalConnection* server = nullptr;
    std::vector<BiDirectionalConnection*> others;  ///< every client side, the first included
    CountingReceiver at_client;
    CountingReceiver at_server;
    CountingReceiver unused;
};

struct LibraryPair : LibraryPairs {
    LibraryPair() : LibraryPairs(1) {}
};

Message messageOfSize(std::uint32_t size) {
    std::vector<unsigned char> bytes(size, 0x5a);
    Message message;
    message.insert(bytes.data(), size);
    return message;
}

// Two connected blocking sockets over 127.0.0.1, Nagle off, as the library sets them.
struct BarePair {
    BarePair() {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        client = socket(AF_INET, SOCK_STREAM, 0);
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        server = accept(listener, nullptr, nullptr);
        close(listener);
        const int on = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~BarePair() {
        close(client);
        close(server);
    }
    int client;
    int server;
};

bool sendAll(int socket, const void* bytes, std::size_t count) {
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t sent = send(socket, next, count, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        next += sent;
        count -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool sendFramed(int socket, const std::vector<unsigned char>& body) {
    const std::uint32_t header = htonl(static_cast<std::uint32_t>(body.size()));
    return sendAll(socket, &header, sizeof header) && sendAll(socket, body.data(), body.size());
}

// Reads one framed message into body; false when the stream ends.
bool receiveFramed(int socket, std::vector<unsigned char>& body) {
    std::uint32_t header = 0;
    if (recv(socket, &header, sizeof header, MSG_WAITALL) != sizeof header) {
        return false;
    }
    body.resize(ntohl(header));
    return recv(socket, body.data(), body.size(), MSG_WAITALL) == static_cast<ssize_t>(body.size());
}

void LibraryMessageRate(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    const int batch = size == smallMessage ? smallBatch : largeBatch;
    LibraryPair pair;
    Message message = messageOfSize(size);
    long expected = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            pair.client->send(message);
        }
        expected += batch;
        pair.at_server.waitFor(expected);
    }
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - started;
    state.SetItemsProcessed(state.iterations() * batch);
    state.SetBytesProcessed(state.iterations() * batch * size);
    state.counters["ms_per_message"] = spent.count() / static_cast<double>(expected);
}

void BareMessageRate(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const int batch = size == smallMessage ? 100 * smallBatch : largeBatch;
    BarePair pair;
    std::atomic<long> received{0};
    std::thread reader([&] {
        std::vector<unsigned char> body;
        while (receiveFramed(pair.server, body)) {
            received.fetch_add(1, std::memory_order_release);
            received.notify_all();
        }
    });
    const std::vector<unsigned char> body(size, 0x5a);
    long expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            sendFramed(pair.client, body);
        }
        expected += batch;
        for (long seen = received.load(); seen < expected; seen = received.load()) {
            received.wait(seen);
        }
    }
    shutdown(pair.client, SHUT_WR);
    reader.join();
    state.SetItemsProcessed(state.iterations() * batch);
    state.SetBytesProcessed(state.iterations() * batch * static_cast<long>(size));
}

void LibraryRoundTrip(benchmark::State& state) {
    LibraryPair pair;
    Message message = messageOfSize(smallMessage);
    std::atomic<bool> echoing{true};
    // The echo is sent from a thread of its own: sending from a receiver's hook is not allowed.
    std::thread echo([&] {
        Message reply = messageOfSize(smallMessage);
        long answered = 0;
        while (echoing) {
            pair.at_server.waitFor(answered + 1);
            if (!echoing) {
                break;
            }
            pair.server->send(reply);
            ++answered;
        }
    });
    long expected = 0;
    for (auto _ : state) {
        pair.client->send(message);
        pair.at_client.waitFor(++expected);
    }
    echoing = false;
    pair.client->send(message);  // wakes the echo thread for its last look at the flag
    echo.join();
}

void BareRoundTrip(benchmark::State& state) {
    BarePair pair;
    std::thread echo([&] {
        std::vector<unsigned char> body;
        while (receiveFramed(pair.server, body) && sendFramed(pair.server, body)) {
        }
    });
    const std::vector<unsigned char> body(smallMessage, 0x5a);
    std::vector<unsigned char> reply;
    for (auto _ : state) {
        sendFramed(pair.client, body);
        receiveFramed(pair.client, reply);
    }
    shutdown(pair.client, SHUT_WR);
    echo.join();
}

// The threads of this process, by id.
std::set<std::string> threadIds() {
    std::set<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(task.path().filename().string());
    }
    return ids;
}

// Processor seconds (user and system) the given threads have used so far.
double threadSeconds(const std::set<std::string>& ids) {
    long ticks = 0;
    for (const std::string& id : ids) {
        std::ifstream stat("/proc/self/task/" + id + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t end = text.rfind(')');
        if (end == std::string::npos) {
            continue;
        }
        std::istringstream fields(text.substr(end + 2));
        std::string field;
        for (int index = 3; index <= 15 && fields >> field; ++index) {
            if (index == 14 || index == 15) {
                ticks += std::stol(field);
            }
        }
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Processor share of idle connected connections (receivers at both ends, no traffic): range(0)
// pairs, so twice as many connections.
void LibraryIdleConnections(benchmark::State& state) {
    const auto pairs = static_cast<int>(state.range(0));
    // Only the connections' own threads count: the library's other threads (the keyboard's
    // repeat thread, say) run whether or not there is a connection.
    const std::set<std::string> before_connections = threadIds();
    LibraryPairs connections(pairs);
    std::set<std::string> receiving;
    for (const std::string& id : threadIds()) {
        if (before_connections.count(id) == 0) {
            receiving.insert(id);
        }
    }
    double busy = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        const double cpu_before = threadSeconds(receiving);
        const auto before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(idleWindow);
        busy += threadSeconds(receiving) - cpu_before;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    }
    state.counters["cpu_percent_all"] = 100.0 * busy / wall;
    state.counters["cpu_percent_per_connection"] = 100.0 * busy / wall / (2.0 * pairs);
}

// How long disconnect() takes on an idle connection whose thread waits for bytes: the median
// of many, since a single one is a scheduler's wake-up.
void LibraryStopIdleConnection(benchmark::State& state) {
    std::vector<double> milliseconds;
    for (auto _ : state) {
        state.PauseTiming();
        LibraryPair pair;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // both threads wait now
        state.ResumeTiming();
        const auto before = std::chrono::steady_clock::now();
        pair.client->disconnect();
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
                .count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
}

}  // namespace

BENCHMARK(LibraryMessageRate)->Arg(smallMessage)->Arg(largeMessage)->UseRealTime()->MinTime(2.0);
BENCHMARK(BareMessageRate)->Arg(smallMessage)->Arg(largeMessage)->UseRealTime()->MinTime(2.0);
BENCHMARK(LibraryRoundTrip)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BareRoundTrip)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(LibraryIdleConnections)
    ->Arg(1)
    ->Arg(150)
    ->UseRealTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryStopIdleConnection)->Iterations(100)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
