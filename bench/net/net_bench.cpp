// The library's connections over 127.0.0.1 next to fair bare socket loops and SFML's packets,
// each doing the same work in the same run: streams of 64-byte, 1 KiB, 1 MiB and 16 MiB
// messages, a 64-byte round trip, the processor share and address space of 3000 idle
// connections, and how long deinitialize() takes with them.
//
// Every sender writes a message in one call (the bare loops write header and body from one
// buffer, as the library's sendmsg does), and every receiving side wakes the waiting thread only
// once the batch it waits for is in, so no contender pays a futex per message that the others
// do not.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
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
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#ifdef NET_BENCH_SFML
#include <SFML/Network.hpp>
#endif

#include <ravoved/netlib/bidirectionalconnection.h>
#include <ravoved/netlib/bidirectionalconnectionreceiver.h>
#include <ravoved/netlib/listeningconnection.h>
#include <ravoved/netlib/messagereceiver.h>
#include <ravoved/netlib/netdevice.h>

namespace {

using Mivo::BiDirectionalConnection;
using Mivo::Message;

constexpr std::uint32_t roundTripSize = 64;
constexpr std::size_t readBufferSize = 64 * 1024;  // the buffered bare reader's
constexpr int idlePairs = 1500;                    // 3000 connections, both ends in this process
constexpr auto idleSettle = std::chrono::milliseconds(500);
constexpr auto idleWindow = std::chrono::seconds(3);

// Messages per iteration: enough that a batch's last round trip is a small share of it.
int batchFor(std::uint32_t size) {
    if (size <= 1024) {
        return 1000;
    }
    return size <= (1u << 20) ? 8 : 1;
}

// Counts arrivals; the thread waiting for a count is woken once, when it is reached.
class Arrivals {
public:
    void add(long count) {
        const long now = seen_.fetch_add(count, std::memory_order_acq_rel) + count;
        if (now >= wanted_.load(std::memory_order_acquire)) {
            seen_.notify_all();
        }
    }
    // A frame of another length than was sent: the reader cut the stream wrongly, and its
    // rate means nothing.
    void wrongFrame() {
        wrong_ = true;
        seen_.store(std::numeric_limits<long>::max(), std::memory_order_release);
        seen_.notify_all();
    }
    bool anyWrong() const { return wrong_; }
    void waitFor(long count) {
        wanted_.store(count, std::memory_order_release);
        for (long seen = seen_.load(std::memory_order_acquire); seen < count;
             seen = seen_.load(std::memory_order_acquire)) {
            seen_.wait(seen);
        }
    }

private:
    std::atomic<long> seen_{0};
    std::atomic<long> wanted_{0};
    std::atomic<bool> wrong_{false};
};

// Counts messages and throws them away, as a game that has read them would.
class CountingReceiver : public Mivo::MessageReceiver {
public:
    void receivedMessage() override {
        delete popMessage();
        arrivals.add(1);
    }
    Arrivals arrivals;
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
// Leaving deinitializes the device unless the caller did.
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
        }
        // Its accept loop would add its own passes to the idle measurement.
        device->destroyListeningConnection(listening);
    }
    ~LibraryPairs() { Mivo::NetDevice::getInstance()->deinitialize(); }

    BiDirectionalConnection* client = nullptr;
    BiDirectionalConnection* server = nullptr;
    CountingReceiver at_client;
    CountingReceiver at_server;
    CountingReceiver unused;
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

// Header and body in one buffer, so that a message leaves in one write.
std::vector<unsigned char> frameOf(std::size_t size) {
    std::vector<unsigned char> frame(4 + size, 0x5a);
    const std::uint32_t header = htonl(static_cast<std::uint32_t>(size));
    std::memcpy(frame.data(), &header, sizeof header);
    return frame;
}

bool receiveAll(int socket, void* bytes, std::size_t count) {
    return count == 0 || recv(socket, bytes, count, MSG_WAITALL) == static_cast<ssize_t>(count);
}

// The two-recv reader: the header, then the body, each read whole; false when the stream ends.
bool receiveFramed(int socket, std::vector<unsigned char>& body) {
    std::uint32_t header = 0;
    if (!receiveAll(socket, &header, sizeof header)) {
        return false;
    }
    body.resize(ntohl(header));
    return receiveAll(socket, body.data(), body.size());
}

// Reads and drops the rest of the stream, so that the sender is never stuck.
void drain(int socket) {
    std::vector<unsigned char> sink(readBufferSize);
    while (recv(socket, sink.data(), sink.size(), 0) > 0) {
    }
}

// The buffered reader: reads what is there into a 64 KiB buffer and cuts every whole frame out
// of it; a body longer than the buffer has its remainder read straight into place.
void readBuffered(int socket, std::size_t expected, Arrivals& arrivals) {
    std::vector<unsigned char> buffer(readBufferSize);
    std::vector<unsigned char> body;
    std::size_t held = 0;
    for (;;) {
        const ssize_t got = recv(socket, buffer.data() + held, buffer.size() - held, 0);
        if (got <= 0) {
            return;
        }
        held += static_cast<std::size_t>(got);
        std::size_t at = 0;
        long complete = 0;
        while (held - at >= 4) {
            std::uint32_t header = 0;
            std::memcpy(&header, buffer.data() + at, sizeof header);
            const std::size_t size = ntohl(header);
            if (size != expected) {
                arrivals.wrongFrame();
                drain(socket);
                return;
            }
            if (held - at - 4 >= size) {
                at += 4 + size;
                ++complete;
            } else if (4 + size > buffer.size()) {
                const std::size_t inHand = held - at - 4;
                body.resize(size);
                std::memcpy(body.data(), buffer.data() + at + 4, inHand);
                if (!receiveAll(socket, body.data() + inHand, size - inHand)) {
                    return;
                }
                at = held;
                ++complete;
            } else {
                break;
            }
        }
        std::memmove(buffer.data(), buffer.data() + at, held - at);
        held -= at;
        if (complete > 0) {
            arrivals.add(complete);
        }
    }
}

void readTwoRecv(int socket, std::size_t expected, Arrivals& arrivals) {
    std::vector<unsigned char> body;
    while (receiveFramed(socket, body)) {
        if (body.size() != expected) {
            arrivals.wrongFrame();
            drain(socket);
            return;
        }
        arrivals.add(1);
    }
}

// Processor microseconds of every thread of this process, both ends of the connection.
double processMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return 1e6 * static_cast<double>(now.tv_sec) + 1e-3 * static_cast<double>(now.tv_nsec);
}

// Messages (or round trips) moved by every run in this process so far, the runs Google
// Benchmark makes to choose an iteration count included: what a count of system calls over the
// whole process divides by (bench/net/count-per-message).
long movedInProcess = 0;

// Processor time per item from `started` on: another program's load on the machine inflates it
// far less than the wall-clock rate.
void countProcessor(benchmark::State& state, double started, long items, const char* name) {
    state.counters[name] = (processMicroseconds() - started) / static_cast<double>(items);
    movedInProcess += items;
    state.counters["moved_in_process"] = static_cast<double>(movedInProcess);
}

// Sends batches of messages through send(), each batch waited for at the other end.
template <typename Send>
void streamBatches(benchmark::State& state, std::uint32_t size, Arrivals& arrivals, Send send) {
    const int batch = batchFor(size);
    long expected = 0;
    const double processor = processMicroseconds();
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            send();
        }
        expected += batch;
        arrivals.waitFor(expected);
    }
    countProcessor(state, processor, expected, "cpu_us_per_message");
    state.SetItemsProcessed(state.iterations() * batch);
    state.SetBytesProcessed(state.iterations() * batch * static_cast<long>(size));
}

void LibraryStream(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    LibraryPairs pair(1);
    Message message = messageOfSize(size);
    streamBatches(state, size, pair.at_server.arrivals, [&] { pair.client->send(message); });
}

// range(1): 0 the buffered reader, 1 the two-recv reader.
void BareStream(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    BarePair pair;
    Arrivals arrivals;
    std::thread reader(state.range(1) == 0 ? readBuffered : readTwoRecv, pair.server,
                       std::size_t{size}, std::ref(arrivals));
    const std::vector<unsigned char> frame = frameOf(size);
    streamBatches(state, size, arrivals, [&] { sendAll(pair.client, frame.data(), frame.size()); });
    shutdown(pair.client, SHUT_WR);
    reader.join();
    if (arrivals.anyWrong()) {
        state.SkipWithError("the bare reader cut a frame of the wrong length");
    }
}

#ifdef NET_BENCH_SFML
// Connected blocking SFML sockets; TcpSocket turns Nagle off itself.
struct SfmlPair {
    SfmlPair() {
        sf::TcpListener listener;
        listener.listen(sf::Socket::AnyPort, sf::IpAddress::LocalHost);
        ok =
            client.connect(sf::IpAddress::LocalHost, listener.getLocalPort()) == sf::Socket::Done &&
            listener.accept(server) == sf::Socket::Done;
    }
    sf::TcpSocket client;
    sf::TcpSocket server;
    bool ok = false;
};

void SfmlStream(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    SfmlPair pair;
    if (!pair.ok) {
        state.SkipWithError("no SFML connection");
        return;
    }
    Arrivals arrivals;
    std::thread reader([&] {
        sf::Packet packet;
        while (pair.server.receive(packet) == sf::Socket::Done) {
            arrivals.add(1);
        }
    });
    const std::vector<unsigned char> body(size, 0x5a);
    sf::Packet packet;
    packet.append(body.data(), body.size());
    streamBatches(state, size, arrivals, [&] { pair.client.send(packet); });
    pair.client.disconnect();
    reader.join();
}
#endif

void LibraryRoundTrip(benchmark::State& state) {
    LibraryPairs pair(1);
    Message message = messageOfSize(roundTripSize);
    std::atomic<bool> echoing{true};
    // The echo is sent from a thread of its own: sending from a receiver's hook is not allowed.
    std::thread echo([&] {
        Message reply = messageOfSize(roundTripSize);
        long answered = 0;
        while (echoing) {
            pair.at_server.arrivals.waitFor(answered + 1);
            if (!echoing) {
                break;
            }
            pair.server->send(reply);
            ++answered;
        }
    });
    long expected = 0;
    const double processor = processMicroseconds();
    for (auto _ : state) {
        pair.client->send(message);
        pair.at_client.arrivals.waitFor(++expected);
    }
    countProcessor(state, processor, expected, "cpu_us_per_round_trip");
    echoing = false;
    pair.client->send(message);  // wakes the echo thread for its last look at the flag
    echo.join();
}

// Each side blocks in recv() on the thread that then answers.
void BareRoundTrip(benchmark::State& state) {
    BarePair pair;
    std::thread echo([&] {
        std::vector<unsigned char> body;
        std::vector<unsigned char> frame;
        while (receiveFramed(pair.server, body)) {
            frame = frameOf(body.size());
            std::memcpy(frame.data() + 4, body.data(), body.size());
            if (!sendAll(pair.server, frame.data(), frame.size())) {
                break;
            }
        }
    });
    const std::vector<unsigned char> frame = frameOf(roundTripSize);
    std::vector<unsigned char> reply;
    const double processor = processMicroseconds();
    for (auto _ : state) {
        sendAll(pair.client, frame.data(), frame.size());
        receiveFramed(pair.client, reply);
    }
    countProcessor(state, processor, static_cast<long>(state.iterations()),
                   "cpu_us_per_round_trip");
    shutdown(pair.client, SHUT_WR);
    echo.join();
}

#ifdef NET_BENCH_SFML
void SfmlRoundTrip(benchmark::State& state) {
    SfmlPair pair;
    if (!pair.ok) {
        state.SkipWithError("no SFML connection");
        return;
    }
    std::thread echo([&] {
        sf::Packet packet;
        while (pair.server.receive(packet) == sf::Socket::Done &&
               pair.server.send(packet) == sf::Socket::Done) {
        }
    });
    const std::vector<unsigned char> body(roundTripSize, 0x5a);
    sf::Packet packet;
    packet.append(body.data(), body.size());
    sf::Packet reply;
    const double processor = processMicroseconds();
    for (auto _ : state) {
        pair.client.send(packet);
        pair.client.receive(reply);
    }
    countProcessor(state, processor, static_cast<long>(state.iterations()),
                   "cpu_us_per_round_trip");
    pair.client.disconnect();
    echo.join();
}
#endif

struct ThreadTotals {
    double nanoseconds = 0.0;  ///< on a processor
    double wakeUps = 0.0;      ///< times a thread ran after waiting
};

// From the scheduler's own account (schedstat: nanoseconds on a processor, time waiting, times
// run) of every thread of this process but the calling one, which only sleeps and reads these.
ThreadTotals otherThreads() {
    const std::string self = std::to_string(syscall(SYS_gettid));
    ThreadTotals total;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self) {
            continue;
        }
        std::ifstream schedstat(task.path() / "schedstat");
        double running = 0.0;
        double waiting = 0.0;
        double slices = 0.0;
        if (schedstat >> running >> waiting >> slices) {
            total.nanoseconds += running;
            total.wakeUps += slices;
        }
    }
    return total;
}

// A field of /proc/self/status in kB (VmSize, VmRSS) or as a count (Threads).
double statusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name + ":", 0) == 0) {
            return std::stod(line.substr(name.size() + 1));
        }
    }
    return 0.0;
}

// Enough descriptors for both ends of every pair and what each connection keeps besides.
bool enoughDescriptors(benchmark::State& state) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < static_cast<rlim_t>(4 * 2 * idlePairs)) {
        state.SkipWithError("too few file descriptors: raise ulimit -n");
        return false;
    }
    return true;
}

// 1500 connected pairs (3000 connections, receivers at both ends) without traffic: the share of
// a core all threads but the caller's take together, and the address space and threads held.
void LibraryIdleConnections(benchmark::State& state) {
    if (!enoughDescriptors(state)) {
        return;
    }
    LibraryPairs connections(idlePairs);
    std::this_thread::sleep_for(idleSettle);
    double busy = 0.0;
    double wakeUps = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        const ThreadTotals first = otherThreads();
        const auto before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(idleWindow);
        const ThreadTotals last = otherThreads();
        busy += last.nanoseconds - first.nanoseconds;
        wakeUps += last.wakeUps - first.wakeUps;
        wall += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - before)
                    .count();
    }
    state.counters["cpu_percent_all"] = 100.0 * busy / wall;
    state.counters["wake_ups_per_connection_second"] = wakeUps / (wall * 1e-9) / (2.0 * idlePairs);
    state.counters["address_space_gib"] = statusField("VmSize") / (1024.0 * 1024.0);
    state.counters["resident_mib"] = statusField("VmRSS") / 1024.0;
    state.counters["threads"] = statusField("Threads");
}

// How long deinitialize() takes with 3000 idle connections whose threads wait for bytes: the
// median of the iterations.
void LibraryDeinitializeIdle(benchmark::State& state) {
    if (!enoughDescriptors(state)) {
        return;
    }
    std::vector<double> milliseconds;
    for (auto _ : state) {
        state.PauseTiming();
        LibraryPairs connections(idlePairs);
        std::this_thread::sleep_for(idleSettle);  // every thread waits now
        state.ResumeTiming();
        const auto before = std::chrono::steady_clock::now();
        Mivo::NetDevice::getInstance()->deinitialize();
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
                .count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
}

// The floor under deinitialize() with one thread per connection: 3000 threads on 256 KiB
// stacks, each waiting in poll() for its own descriptor, all woken at once and joined.
void BareEndIdleThreads(benchmark::State& state) {
    constexpr int threads = 2 * idlePairs;
    std::vector<double> milliseconds;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<int> wakers(threads);
        std::vector<pthread_t> ids(threads);
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 256 * 1024);
        for (int i = 0; i < threads; ++i) {
            wakers[i] = eventfd(0, EFD_CLOEXEC);
            pthread_create(
                &ids[i], &attributes,
                [](void* waker) -> void* {
                    pollfd wait{*static_cast<int*>(waker), POLLIN, 0};
                    poll(&wait, 1, -1);
                    return nullptr;
                },
                &wakers[i]);
        }
        pthread_attr_destroy(&attributes);
        std::this_thread::sleep_for(idleSettle);
        state.ResumeTiming();
        const auto before = std::chrono::steady_clock::now();
        for (const int waker : wakers) {
            const std::uint64_t one = 1;
            (void)!write(waker, &one, sizeof one);
        }
        for (const pthread_t id : ids) {
            pthread_join(id, nullptr);
        }
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
                .count());
        state.PauseTiming();
        for (const int waker : wakers) {
            close(waker);
        }
        state.ResumeTiming();
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
}

void streamSizes(benchmark::internal::Benchmark* b) {
    for (const long size : {64L, 1024L, 1L << 20, 16L << 20}) {
        b->Arg(size);
    }
    b->UseRealTime()->MinTime(1.0);
}

void bareStreamSizes(benchmark::internal::Benchmark* b) {
    for (const long size : {64L, 1024L, 1L << 20, 16L << 20}) {
        b->Args({size, 0})->Args({size, 1});
    }
    b->UseRealTime()->MinTime(1.0);
}

}  // namespace

BENCHMARK(LibraryStream)->Apply(streamSizes);
BENCHMARK(BareStream)->Apply(bareStreamSizes);
BENCHMARK(LibraryRoundTrip)->UseRealTime()->MinTime(1.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareRoundTrip)->UseRealTime()->MinTime(1.0)->Unit(benchmark::kMicrosecond);
#ifdef NET_BENCH_SFML
BENCHMARK(SfmlStream)->Apply(streamSizes);
BENCHMARK(SfmlRoundTrip)->UseRealTime()->MinTime(1.0)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(LibraryIdleConnections)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LibraryDeinitializeIdle)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BareEndIdleThreads)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
